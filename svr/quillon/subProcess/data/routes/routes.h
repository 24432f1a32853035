#pragma once

#include "svr/quillon/subProcess/data/route_table.h"

// Route families of the HTTP API, one file each; fillRoutes registers them.
void registerExchangeRoutes(RouteTable& table);
void registerMotionRoutes(RouteTable& table);
void registerScriptRoutes(RouteTable& table);
void registerJogRoutes(RouteTable& table);
void registerPanelRoutes(RouteTable& table);
void registerSettingsRoutes(RouteTable& table);
void registerFunctionSettingsRoutes(RouteTable& table);
void registerProjectFileRoutes(RouteTable& table);
void registerIoRoutes(RouteTable& table);
void registerCalibrationRoutes(RouteTable& table);
void registerCoordinateRoutes(RouteTable& table);
void registerKinematicsRoutes(RouteTable& table);
void registerVisionRoutes(RouteTable& table);
void registerLoadIdentRoutes(RouteTable& table);
void registerSystemRoutes(RouteTable& table);
