-- Start script of a robot program: loads the script plug-in, starts it and
-- runs the program's scripts.
--   lua zelor.lua <peer address | "null"> <script files, comma separated> [global script] [teach-point script]
-- The teach-point script runs first, then the global script, then the script
-- files in their order. An empty name is skipped: a project that names no
-- global or teach-point script passes it empty. The controller checks every
-- name before the start (a regular file inside the project folder, no ","
-- and nothing the start line quotes on), so a name is never split here.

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
