-- The soak's script client: joint moves on a ring of J1 and J4 around where
-- the arm stands, 400 ms apart, until the stop file appears. Each move's
-- queue index goes to the moves file as it is given ("refused" for a move
-- that got none); after the stop the program waits for its queue to run out
-- and writes "done". soakDir comes from the project's global script.
local moves = assert(io.open(soakDir .. "/moves.txt", "w"))
local start = GetAngle().joint
local k = 0
while true do
  local stop = io.open(soakDir .. "/stop", "r")
  if stop ~= nil then
    stop:close()
    break
  end
  local angle = k * math.pi / 4
  local index = MoveJ({joint = {start[1] + 3 * math.cos(angle), start[2], start[3], start[4] + 3 * math.sin(angle)}})
  if index ~= nil then
    moves:write(string.format("%d\n", index))
  else
    moves:write("refused\n")
  end
  moves:flush()
  k = k + 1
  Sleep(400)
end
Sync()
moves:write("done\n")
moves:close()
