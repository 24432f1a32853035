/*
 * Each family of the HTTP API has one register function that fills a FamilyRoutes table typed by
 * that family's needs class. fillRoutes in routes.cpp passes each of them to addFamily, which
 * wraps every handler so that it is called with the data sub-process.
 */
#pragma once

#include "svr/quillon/subProcess/data/routes/family_routes.h"

// Forward declarations are enough here, because each needs class appears below only as the
// template argument of a reference parameter.
class CalibrationNeeds;
class CoordinateNeeds;
class ExchangeNeeds;
class FunctionSettingsNeeds;
class IoNeeds;
class JogNeeds;
class KinematicsNeeds;
class LoadIdentNeeds;
class MotionNeeds;
class PanelNeeds;
class ProjectFileNeeds;
class ScriptNeeds;
class SettingsNeeds;
class SystemNeeds;
class VisionNeeds;

// Route families of the HTTP API, one folder each; fillRoutes (routes.cpp)
// registers them.
void registerExchangeRoutes(FamilyRoutes<ExchangeNeeds>& routes);
void registerMotionRoutes(FamilyRoutes<MotionNeeds>& routes);
void registerScriptRoutes(FamilyRoutes<ScriptNeeds>& routes);
void registerJogRoutes(FamilyRoutes<JogNeeds>& routes);
void registerPanelRoutes(FamilyRoutes<PanelNeeds>& routes);
void registerSettingsRoutes(FamilyRoutes<SettingsNeeds>& routes);
void registerFunctionSettingsRoutes(FamilyRoutes<FunctionSettingsNeeds>& routes);
void registerProjectFileRoutes(FamilyRoutes<ProjectFileNeeds>& routes);
void registerIoRoutes(FamilyRoutes<IoNeeds>& routes);
void registerCalibrationRoutes(FamilyRoutes<CalibrationNeeds>& routes);
void registerCoordinateRoutes(FamilyRoutes<CoordinateNeeds>& routes);
void registerKinematicsRoutes(FamilyRoutes<KinematicsNeeds>& routes);
void registerVisionRoutes(FamilyRoutes<VisionNeeds>& routes);
void registerLoadIdentRoutes(FamilyRoutes<LoadIdentNeeds>& routes);
void registerSystemRoutes(FamilyRoutes<SystemNeeds>& routes);
