-- Teach points: joint angles J1-J4 in degrees.
Home  = {joint = {0, 90, -50, 0}}
Pick  = {joint = {10, 80, -50, 10}}
Place = {joint = {-10, 70, -40, -10}}
