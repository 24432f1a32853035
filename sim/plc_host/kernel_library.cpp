/*
 * Loads the motion kernel's shared libraries and fills a VantrelApi with the addresses of its
 * entry points and globals. The two support libraries are opened first with their symbols made
 * global, then the kernel itself is opened privately, and each named symbol is looked up in turn.
 * Any failure stops the load at once, returns false and leaves the message in `error`.
 */
#include "sim/plc_host/kernel_library.h"

#include "sim/plc_host/shared_library.h"

namespace zelor::sim {

namespace {

// Fixes the library label that ResolveSymbol receives for every lookup in this file; the type of
// `out` decides what the found address becomes.
template <typename T>
bool resolve(void* library, const char* name, T& out, std::string& error) {
  return ResolveSymbol(library, "libvantrel", name, out, error);
}

// RTLD_NOW binds every undefined symbol while loading, so a missing dependency fails here.
// RTLD_GLOBAL offers this library's symbols to libraries opened later. The handle itself is not
// kept.
bool openGlobal(const std::string& path, std::string& error) {
  return OpenSharedLibrary(path, RTLD_NOW | RTLD_GLOBAL, error) != nullptr;
}

}  // namespace

bool LoadKernelLibrary(const KernelLibraryPaths& paths, VantrelApi& api, std::string& error) {
  // The kernel resolves the settings globals and the identification buffer
  // at load, so their providers come first.
  if (!openGlobal(paths.utils, error) || !openGlobal(paths.excitBuffer, error)) return false;
  // RTLD_LOCAL keeps the kernel's own symbols out of later loads; they are reached only through
  // the pointers resolved below.
  void* vantrel = OpenSharedLibrary(paths.vantrel, RTLD_NOW | RTLD_LOCAL, error);
  if (vantrel == nullptr) return false;
  // The && chain stops at the first failed lookup, so later api fields stay untouched. gPhyDIs,
  // gPhyDOs and gIsCollisionDect resolve to data addresses rather than functions.
  return resolve(vantrel, "vantrel_init", api.init, error) &&
         resolve(vantrel, "vantrel_init_params", api.init_params, error) &&
         resolve(vantrel, "vantrel_run", api.run, error) &&
         resolve(vantrel, "vantrel_recv_visiondata", api.recv_visiondata, error) &&
         resolve(vantrel, "vantrel_update_di", api.update_di, error) &&
         resolve(vantrel, "vantrel_get_di", api.get_di, error) &&
         resolve(vantrel, "vantrel_update_do", api.update_do, error) &&
         resolve(vantrel, "vantrel_update_modbusdi", api.update_modbusdi, error) &&
         resolve(vantrel, "vantrel_update_modbusdo", api.update_modbusdo, error) &&
         resolve(vantrel, "vantrel_get_di_ptr", api.get_di_ptr, error) &&
         resolve(vantrel, "vantrel_get_do_ptr", api.get_do_ptr, error) &&
         resolve(vantrel, "vantrel_get_pose", api.get_pose, error) &&
         resolve(vantrel, "vantrel_get_armOrientation", api.get_armOrientation, error) &&
         resolve(vantrel, "vantrel_get_version", api.get_version, error) &&
         resolve(vantrel, "vantrel_get_alarms", api.get_alarms, error) &&
         resolve(vantrel, "vantrel_clear_alarm_by_index", api.clear_alarm_by_index, error) &&
         resolve(vantrel, "vantrel_get_AlgsTime", api.get_AlgsTime, error) &&
         resolve(vantrel, "vantrel_get_stepin_enable", api.get_stepin_enable, error) &&
         resolve(vantrel, "vantrel_get_ready_status", api.get_ready_status, error) &&
         resolve(vantrel, "vantrel_get_stop_status", api.get_stop_status, error) &&
         resolve(vantrel, "vantrel_get_run_data", api.get_run_data, error) &&
         resolve(vantrel, "gPhyDIs", api.gPhyDIs, error) && resolve(vantrel, "gPhyDOs", api.gPhyDOs, error) &&
         resolve(vantrel, "gIsCollisionDect", api.gIsCollisionDect, error);
}

}  // namespace zelor::sim
