#!/usr/bin/env python3
"""Fails on a project include that points the wrong way between the top
folders or between the motion library's layers, or that is not spelled from
the repository root. Prints each offence as file:line: text, and exits 1 if
there is any.

The arrows: a folder may include its own headers and those of the folders
listed for it; the stand-ins, tests, benchmarks and fuzz targets may include
anything. The command families below modules/rpc_api/ are kept apart the same
way, and so are the rooms of the data server's sub-process: from the bottom,
its top-level vocabulary files, the HTTP port (http/), the shared needs and
helpers of the routes (routes/needs/, routes/*), the route families
(routes/<family>/), and the class with its duties (duties/) and its side of
each family's needs."""
import pathlib
import re
import subprocess
import sys

TOP = pathlib.Path(__file__).resolve().parent.parent

# What each top folder may reach besides itself.
ALLOWED = {
    "lib": set(),
    "utils": {"lib"},
    "algs": {"lib", "utils"},
    "svr": {"algs", "lib", "utils", "modules"},
    "modules": {"lib", "utils"},
    "plugin": {"lib", "utils"},
    "tools": {"lib"},
}
ANYTHING = {"sim", "tests", "bench", "fuzz"}

# The motion library's layers below algs/src/ and what each may reach besides
# itself: common/ is the base (kernel state, kinematics, links, math); the
# dynamic model and the planners build on it, the planners also on the model;
# control/ (command intake, the cycle, the exported calls) uses everything.
ALGS_SRC = "algs/src/"
ALGS_LAYERS = {
    "common": set(),
    "Dynamics": {"common"},
    "PTP": {"common", "Dynamics"},
    "control": {"common", "Dynamics", "PTP"},
}
# Arrows kept on purpose, each with its reason.
EXCEPTIONS = {
    # The command builders' coil wrappers are members of PluginBase that call
    # libutils' Modbus client; their definitions stay beside the builders so
    # that libutils exports nothing of PluginBase.
    ("lib/common/plugin/plugin_coils.cpp", "utils/json/modbus_client.h"),
}
# The command families of the control program's text commands, one folder
# each below modules/rpc_api/: a family may include its own headers and the
# shared ones (checks/, steps/ and the top-level files), not another
# family's, nor rpc_execute_api.h, the class that joins them all. The shared
# folders and the top-level files serve every family and include none: the
# argument checks (checks/) stand alone, the shared steps (steps/) build on
# them. Only the files that join the families reach into them.
RPC_API = "modules/rpc_api/"
RPC_FAMILIES = {"moves", "script", "control", "status", "settings", "modbus", "io"}
RPC_SHARED = {"checks", "steps"}
RPC_SHARED_REACH = {"checks": set(), "steps": {"checks"}}
RPC_JOINED = RPC_API + "rpc_execute_api.h"
# The joining class, and its members defined apart.
RPC_JOINING = {RPC_JOINED, RPC_API + "raw_command.cpp"}
# Top-level files that reach a family on purpose, each with its reason.
TOP_EXCEPTIONS = {
    # The exchange refuses a move the kernel's queue would never run.
    (RPC_API + "command_exchange.cpp", RPC_API + "moves/queue_gate.h"),
}
# Arrows between families kept on purpose, each with its reason.
FAMILY_EXCEPTIONS = {
    # A stop ends the robot program: the control commands end its interpreters.
    ("control", "modules/rpc_api/script/lua_processes.h"),
    # The queue gate looks for a running program, which may queue beside it.
    ("moves", "modules/rpc_api/script/lua_processes.h"),
    # EnableRobot's load argument is applied as SetPayLoad and SetLoad do.
    ("control", "modules/rpc_api/settings/payload_memory.h"),
    ("control", "modules/rpc_api/settings/settings_commands.h"),
    # A move's inline User= and Tool= options run the User and Tool commands.
    ("moves", "modules/rpc_api/settings/settings_commands.h"),
    # ContinueScript resumes the queue as Continue does.
    ("script", "modules/rpc_api/control/queue_control.h"),
    # PauseScript learns as Pause does whether the kernel refused the pause.
    ("script", "modules/rpc_api/control/queue_pause.h"),
    # Enable, stop, Sync and the slide axis wait on the data server's status
    # record, which the status family reads.
    ("control", "modules/rpc_api/status/record_view.h"),
    ("control", "modules/rpc_api/status/robot_mode.h"),
    # End() answers once the data server shows the control type it set.
    ("control", "modules/rpc_api/status/data_server_mode.h"),
    ("moves", "modules/rpc_api/status/record_view.h"),
    # RunScript is refused while drag teaching is on, as the record tells.
    ("script", "modules/rpc_api/status/record_view.h"),
}
# The data server's route families, one folder each below routes/: a family's
# routes, its needs header (what its routes use of the data sub-process, and
# the only door to the robot map, the remote control and the Lua calls), and
# the sub-process's side of those needs (the files of CLASS_SIDE). A route
# file sees the data sub-process only through its own family's needs or the
# shared needs in routes/needs/, never through the whole class nor its
# duties, uses of the HTTP port only ROUTE_HTTP, and reaches no other family's
# folder; the shared files of routes/ see a family only through its needs.
# The needs headers, shared or a family's, are what the class implements: none
# includes the class, and the shared needs reach no family.
# The HTTP port below them includes none of routes/, duties/ or the class;
# the duties see a family only through its needs header or FAMILY_MEMBERS.
DATA = "svr/quillon/subProcess/data/"
HTTP = DATA + "http/"
DUTIES = DATA + "duties/"
ROUTES = DATA + "routes/"
NEEDS = ROUTES + "needs/"
SHARED_NEEDS = {NEEDS + "route_needs.h", NEEDS + "frame_needs.h", NEEDS + "project_needs.h",
                NEEDS + "robot_data_needs.h", NEEDS + "mode_needs.h", NEEDS + "jog_mode_needs.h",
                NEEDS + "alarm_needs.h", NEEDS + "script_state_needs.h"}
WHOLE_SUB_PROCESS = DATA + "data_sub_process.h"
# The class itself, at the top of the data folder.
DATA_CLASS = {WHOLE_SUB_PROCESS, DATA + "data_sub_process.cpp"}
ROUTE_FAMILIES = {"calibration", "coordinate", "exchange", "function_settings", "io", "jog", "kinematics",
                  "load_ident", "motion", "panel", "project_file", "script", "settings", "system", "vision"}
# The files that define the class's side of a family's needs (members of the
# data sub-process kept beside the family's routes), and the one that joins
# the families into the route table (fillRoutes): they see the whole class
# and its duties.
CLASS_SIDE = {f"{ROUTES}{family}/data_{family}.cpp" for family in ROUTE_FAMILIES} | {
    NEEDS + "data_route_needs.cpp",
    NEEDS + "data_frame_needs.cpp",
    NEEDS + "data_project_needs.cpp",
    NEEDS + "data_robot_data_needs.cpp",
    NEEDS + "data_mode_needs.cpp",
    NEEDS + "data_jog_mode_needs.cpp",
    NEEDS + "data_alarm_needs.cpp",
    NEEDS + "data_script_state_needs.cpp",
    ROUTES + "load_ident/data_identify.cpp",
    ROUTES + "script/data_script_control.cpp",
    ROUTES + "system/data_set_net.cpp",
    ROUTES + "routes.cpp",
}
# What a route may use of the HTTP port: the result it returns, the request
# it reads, the reply buffer its needs hand out and the failure body. The
# dispatcher, the route table and the command frames are the port's own.
ROUTE_HTTP = {HTTP + "route_result.h", HTTP + "http_request.h", HTTP + "reply_buffer.h", HTTP + "reply_reason.h"}
# A family's types that the class holds as members; the duties may use them.
# Of any other family file, the duties see only its needs header.
FAMILY_MEMBERS = {
    ROUTES + "exchange/pendant_exchange.h",
    ROUTES + "io/conveyor_trace.h",
    ROUTES + "jog/pendant_jog_hold.h",
    ROUTES + "vision/auto_calibration.h",
    ROUTES + "vision/vision_pose_relay.h",
}
# The outside services a route reaches only through its family's needs header.
ROUTE_SERVICES = {"lib/common/ipc/robot_map.h", "lib/common/ipc/robot_map_layout.h",
                  "modules/remote_control/remote_ctl.h", "svr/quillon/subProcess/lua/lua_calls.h"}
# Written by the build into its generated include folder.
GENERATED = {"install_paths.h", "built_paths.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def sources():
    listed = subprocess.run(
        ["git", "ls-files", "-z", "*.h", "*.hpp", "*.cpp", "*.cc", "*.c", "*.inc"],
        cwd=TOP, capture_output=True, check=True).stdout.decode()
    return [name for name in listed.split("\0") if name]


def algs_layer(path):
    if not path.startswith(ALGS_SRC):
        return None
    return path[len(ALGS_SRC):].split("/", 1)[0]


def layer_offence(name, target):
    """The offence of an include between two layers of the motion library, or None."""
    own, reached = algs_layer(name), algs_layer(target)
    if own is None or reached is None or own == reached:
        return None
    if own not in ALGS_LAYERS:
        return f"{ALGS_SRC}{own}/ is not a known layer of the motion library"
    if reached not in ALGS_LAYERS[own]:
        return f"{ALGS_SRC}{own}/ may not include {ALGS_SRC}{reached}/ (\"{target}\")"
    return None


def rpc_folder(path):
    """The folder below modules/rpc_api/ of a file there, "" for a top-level
    one, None outside."""
    if not path.startswith(RPC_API):
        return None
    rest = path[len(RPC_API):]
    return rest.split("/", 1)[0] if "/" in rest else ""


def family_offence(name, target):
    """The offence of an include between the command families, or None."""
    own, reached = rpc_folder(name), rpc_folder(target)
    if own is None or reached is None or name in RPC_JOINING:
        return None
    where = f"{RPC_API}{own}/" if own else f"the top-level {name}"
    if own and own not in RPC_FAMILIES | RPC_SHARED:
        return f"{RPC_API}{own}/ is not a known family or shared folder"
    if reached and reached not in RPC_FAMILIES | RPC_SHARED:
        return f"{RPC_API}{reached}/ is not a known family or shared folder"
    if target == RPC_JOINED:
        return f"{where} may not include the class that joins the families (\"{target}\")"
    if own == reached:
        return None
    if reached in RPC_FAMILIES:
        kept = (name, target) in TOP_EXCEPTIONS if not own else (own, target) in FAMILY_EXCEPTIONS
        if not kept:
            return f"{where} may not include the family {RPC_API}{reached}/ (\"{target}\")"
    if own in RPC_SHARED and reached in RPC_SHARED and reached not in RPC_SHARED_REACH[own]:
        return f"{where} may not include the shared folder {RPC_API}{reached}/ (\"{target}\")"
    return None


# Planted includes the rules must refuse, one of each kind, and arrows they
# must let pass: checked before the tree, so that a rule loosened by mistake
# fails the check.
PLANTED = [
    ("modules/rpc_api/moves/x.cpp", "modules/rpc_api/rpc_execute_api.h", True),
    ("modules/rpc_api/moves/x.cpp", "modules/rpc_api/io/io_commands.h", True),
    ("modules/rpc_api/checks/x.cpp", "modules/rpc_api/moves/ptp_move.h", True),
    ("modules/rpc_api/checks/x.cpp", "modules/rpc_api/steps/kernel_parameters.h", True),
    ("modules/rpc_api/steps/x.cpp", "modules/rpc_api/moves/ptp_move.h", True),
    ("modules/rpc_api/steps/x.cpp", "modules/rpc_api/rpc_execute_api.h", True),
    ("modules/rpc_api/command_packets.cpp", "modules/rpc_api/rpc_execute_api.h", True),
    ("modules/rpc_api/command_steps.cpp", "modules/rpc_api/moves/ptp_move.h", True),
    ("modules/rpc_api/command_exchange.cpp", "modules/rpc_api/script/lua_processes.h", True),
    ("modules/rpc_api/moves/x.cpp", "modules/rpc_api/extra/x.h", True),
    ("modules/rpc_api/extra/x.cpp", "modules/rpc_api/command_result.h", True),
    ("modules/rpc_api/moves/x.cpp", "modules/rpc_api/steps/kernel_parameters.h", False),
    ("modules/rpc_api/steps/x.cpp", "modules/rpc_api/checks/arg_checks.h", False),
    ("modules/rpc_api/command_steps.cpp", "modules/rpc_api/checks/arg_checks.h", False),
    ("modules/rpc_api/command_exchange.cpp", "modules/rpc_api/moves/queue_gate.h", False),
    ("modules/rpc_api/rpc_execute_api.h", "modules/rpc_api/moves/move_commands.h", False),
    ("modules/rpc_api/moves/x.cpp", "modules/rpc_api/settings/settings_commands.h", False),
]


R = ROUTES
PLANTED += [
    (R + "jog/jog_routes.cpp", WHOLE_SUB_PROCESS, True),
    (R + "jog/jog_routes.cpp", "lib/common/ipc/robot_map.h", True),
    (R + "jog/jog_routes.cpp", "svr/quillon/subProcess/lua/lua_calls.h", True),
    (R + "jog/jog_routes.cpp", R + "panel/panel_needs.h", True),
    (R + "jog/jog_routes.cpp", R + "panel/panel_routes.cpp", True),
    (R + "jog/pendant_jog_hold.cpp", WHOLE_SUB_PROCESS, True),
    (R + "route_support.cpp", WHOLE_SUB_PROCESS, True),
    (R + "route_support.cpp", R + "panel/panel_routes.cpp", True),
    (R + "jog/jog_routes.cpp", R + "jog/jog_needs.h", False),
    (R + "jog/jog_routes.cpp", R + "needs/route_needs.h", False),
    (R + "jog/jog_needs.h", "lib/common/ipc/robot_map.h", False),
    (R + "jog/data_jog.cpp", WHOLE_SUB_PROCESS, False),
    (R + "routes.h", R + "jog/jog_needs.h", False),
    # Only the listed files are the class's side: the name alone is not.
    (R + "jog/data_jog_deadman.cpp", WHOLE_SUB_PROCESS, True),
    (R + "needs/data_route_needs.cpp", WHOLE_SUB_PROCESS, False),
    (R + "routes.cpp", WHOLE_SUB_PROCESS, False),
    (R + "routes.cpp", HTTP + "route_table.h", False),
    # Routes reach neither the duties nor the HTTP port's own files.
    (R + "io/io_routes.cpp", DUTIES + "shell_line.h", True),
    (R + "needs/route_needs.h", DUTIES + "shell_line.h", True),
    (R + "route_support.h", DUTIES + "shell_line.h", True),
    (R + "vision/vision_routes.cpp", HTTP + "http_dispatcher.h", True),
    (R + "routes.h", HTTP + "route_table.h", True),
    (R + "needs/route_needs.h", HTTP + "http_dispatcher.h", True),
    (R + "jog/jog_routes.cpp", HTTP + "route_result.h", False),
    (R + "jog/jog_routes.cpp", HTTP + "http_request.h", False),
    (R + "needs/route_needs.h", HTTP + "reply_buffer.h", False),
    (R + "mode_refusal.cpp", HTTP + "reply_reason.h", False),
    (R + "system/data_system.cpp", DUTIES + "shell_line.h", False),
    # The duties see a family through its needs, or a type the class holds.
    (DUTIES + "data_duty.cpp", R + "system/network_text.h", True),
    (DUTIES + "data_duty.cpp", R + "system/system_routes.cpp", True),
    (DUTIES + "data_duty.cpp", R + "system/system_needs.h", False),
    (DUTIES + "data_duty.cpp", R + "io/conveyor_trace.h", False),
    (DUTIES + "data_duty.cpp", R + "route_support.h", False),
    # The HTTP port reaches nothing above it.
    (HTTP + "route_table.h", R + "route_result.h", True),
    (HTTP + "http_dispatcher.cpp", R + "routes.h", True),
    (HTTP + "http_dispatcher.cpp", DUTIES + "shell_line.h", True),
    (HTTP + "http_dispatcher.cpp", WHOLE_SUB_PROCESS, True),
    (HTTP + "http_dispatcher.cpp", DATA + "data_log.h", False),
    (HTTP + "http_dispatcher.h", HTTP + "route_table.h", False),
    # No needs header, shared or a family's, sees the whole class; the
    # shared needs reach no family.
    (NEEDS + "frame_needs.h", WHOLE_SUB_PROCESS, True),
    (NEEDS + "route_needs.h", WHOLE_SUB_PROCESS, True),
    (R + "jog/jog_needs.h", WHOLE_SUB_PROCESS, True),
    (NEEDS + "route_needs.h", R + "jog/pendant_jog_hold.h", True),
    (NEEDS + "frame_needs.h", R + "jog/jog_needs.h", True),
    (NEEDS + "frame_needs.h", NEEDS + "route_needs.h", False),
    (NEEDS + "route_needs.h", R + "route_support.h", False),
    (NEEDS + "data_frame_needs.cpp", WHOLE_SUB_PROCESS, False),
    # The top-level vocabulary files reach nothing above them.
    (DATA + "kernel_reply.h", HTTP + "http_request.h", True),
    (DATA + "kernel_reply.h", WHOLE_SUB_PROCESS, True),
    (DATA + "safety_owner.h", WHOLE_SUB_PROCESS, True),
    (DATA + "kernel_reply.cpp", DATA + "data_log.h", False),
    (DATA + "data_sub_process.cpp", DUTIES + "shell_line.h", False),
]


def planted_offences():
    """The planted includes the rules judge wrongly."""
    for name, target, refused in PLANTED:
        if (family_offence(name, target) is not None or data_offence(name, target) is not None) != refused:
            verdict = "let pass" if refused else "refused"
            yield f"check-includes.py: the rules {verdict} the planted include of \"{target}\" in {name}"


def route_family(path):
    """The folder below routes/ of a file there, "" for a shared file of
    routes/ itself, None outside."""
    if not path.startswith(ROUTES):
        return None
    rest = path[len(ROUTES):]
    return rest.split("/", 1)[0] if "/" in rest else ""


def is_needs_header(path, family):
    return path == f"{ROUTES}{family}/{family}_needs.h"


def data_offence(name, target):
    """The offence of an include against the rooms of the data folder, or None."""
    return (http_offence(name, target) or duties_offence(name, target) or top_offence(name, target)
            or route_offence(name, target))


def http_offence(name, target):
    """The offence of the HTTP port reaching above it, or None."""
    if not name.startswith(HTTP) or not target.startswith(DATA):
        return None
    if target.startswith((ROUTES, DUTIES)) or target in DATA_CLASS:
        return f"{HTTP} may not include the routes, the duties or the class above it (\"{target}\")"
    return None


def duties_offence(name, target):
    """The offence of a duty reaching into a family's own files, or None."""
    family = route_family(target)
    if not name.startswith(DUTIES) or family in (None, "", "needs"):
        return None
    if is_needs_header(target, family) or target in FAMILY_MEMBERS:
        return None
    return f"{DUTIES} see the family {ROUTES}{family}/ through its needs header (\"{target}\")"


def top_offence(name, target):
    """The offence of a top-level file of the data folder, other than the
    class, reaching the rooms above it, or None."""
    if not name.startswith(DATA) or "/" in name[len(DATA):] or name in DATA_CLASS:
        return None
    if target.startswith((HTTP, ROUTES, DUTIES)) or target == WHOLE_SUB_PROCESS:
        return f"the top-level {name} may not include the rooms above it nor the class (\"{target}\")"
    return None


def route_offence(name, target):
    """The offence of a route file reaching past its family's needs, or None."""
    own, reached = route_family(name), route_family(target)
    if own is None:
        return None
    side = name in CLASS_SIDE
    if not side:
        if target.startswith(DUTIES):
            return f"{ROUTES} files may not include the duties (\"{target}\")"
        if target.startswith(HTTP) and target not in ROUTE_HTTP:
            allowed = ", ".join(sorted(name.split("/")[-1] for name in ROUTE_HTTP))
            return f"{ROUTES} files may include of {HTTP} only {allowed} (\"{target}\")"
        # Needs headers too: they are what the class implements, not a view of it.
        if target == WHOLE_SUB_PROCESS:
            return f"{ROUTES} files see the data sub-process through their needs, not \"{target}\""
    if own == "needs":
        # The shared needs serve every family and reach none of them.
        if not side and reached not in (None, "", "needs"):
            return f"{NEEDS} may not include the family {ROUTES}{reached}/ (\"{target}\")"
        return None
    if reached not in (None, "", "needs", own) and not (own == "" and is_needs_header(target, reached)):
        return f"{ROUTES}{own or ' (its shared files)'} may not include the family {ROUTES}{reached}/ (\"{target}\")"
    if side or is_needs_header(name, own):
        # The sub-process's side of the family's needs, and the needs header.
        return None
    if target in ROUTE_SERVICES:
        return f"{ROUTES} files reach \"{target}\" through their family's needs header"
    if reached == "needs" and target not in SHARED_NEEDS:
        return f"{name} may include only its own family's needs and the shared ones (\"{target}\")"
    return None


def offences(name):
    folder = name.split("/", 1)[0]
    text = (TOP / name).read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.split("\n"), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        target = match.group(1)
        if target in GENERATED:
            continue
        if not (TOP / target).is_file():
            yield f"{name}:{number}: \"{target}\" is not a path from the repository root"
            continue
        layer = layer_offence(name, target) or family_offence(name, target) or data_offence(name, target)
        if layer:
            yield f"{name}:{number}: {layer}"
            continue
        reached = target.split("/", 1)[0]
        if folder in ANYTHING or reached == folder or (name, target) in EXCEPTIONS:
            continue
        if folder in ALLOWED and reached not in ALLOWED[folder]:
            yield f"{name}:{number}: {folder}/ may not include {reached}/ (\"{target}\")"


def main():
    found = list(planted_offences())
    found += [offence for name in sources() for offence in offences(name)]
    for offence in found:
        print(offence)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
