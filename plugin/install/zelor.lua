-- Start script of a robot program: loads the script plug-in, starts it and
-- runs the program's scripts.
--   lua zelor.lua <peer address | "null"> <script files, comma separated> [global script] [teach-point script]
-- Empty names are skipped; the teach-point script runs first, then the global
-- script, then the script files in their order.

local bin = "/zelor/bin"
package.cpath = bin .. "/?.so;" .. package.cpath

local plugin = require "libquillonPlugin"
for name, fn in pairs(plugin) do
  _G[name] = fn
end

local function run(path)
  if path ~= nil and path ~= "" then
    dofile(path)
  end
end

local function main()
  if not init(0) then
    error("the script plug-in did not start")
  end
  run(arg[4])
  run(arg[3])
  for path in string.gmatch(arg[2] or "", "[^,]+") do
    run(path)
  end
end

-- A program that fails tells its clients why: the print report sends a text
-- holding "ERROR" at once, and the event report carries it too. The error
-- then ends the interpreter as before.
local ok, err = pcall(main)
if not ok then
  local text = "ERROR: " .. tostring(err)
  pcall(print, text)
  pcall(EventLog, text)
  error(err, 0)
end
