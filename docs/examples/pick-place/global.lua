-- Settings and helpers shared by the program's scripts.
Cycles = 2

function Report(...)
  print("pick-place", ...)
end
