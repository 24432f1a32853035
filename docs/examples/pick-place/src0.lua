-- Carries a part from Pick to Place, Cycles times, then goes Home.
Speed(50)
for cycle = 1, Cycles do
  MoveJ(Pick)
  Sync()
  DO(1, 1)
  Report("picked", cycle)
  MoveJ(Place)
  Sync()
  DO(1, 0)
  Report("placed", cycle)
end
MoveJ(Home)
Sync()
Report("done")
