// Settings and project files: the input's first byte picks a file, the rest
// is written as that whole file at its installed place and read back by the
// reader that loads it. Each input writes its file afresh and puts the
// installed default back afterwards, so a finding reproduces from its file.
#include <json/value.h>
#include <rapidjson/document.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/util/feedback_formats.h"
#include "lib/common/util/json_util.h"
#include "install_paths.h"
#include "utils/json/json_project_reader.h"
#include "utils/json/pallet_records.h"
#include "utils/json/project_records.h"
#include "svr/quillon/settings/data_setting.h"

namespace {

namespace fs = std::filesystem;
using namespace zelor::common::util;

// Selects which branch of read() loads a written file; several table entries share one reader, and
// kProject entries rely only on the project reader's constructor.
enum class Reader {
  kProject,      // every loader of the project reader
  kFeedback,     // the 30005 and 30006 feedback settings
  kVision,       // vision parameters
  kController,   // controller type
  kSafeSignals,  // external emergency-stop signals
  kCollision,    // collision level
  kJointLimits,  // joint limits of the structure file
  kPoints,       // a script project's point file
  kArray,        // any array file (user frames)
  kPallets,      // matrix and taught pallets
  kTracking,     // conveyor tracking
  kDataIni,      // the data server's INI settings
};

// One entry of the input's choice, pairing where the bytes go with the reader that loads them; the
// kDataIni entry leaves path empty because placeOf does not use it.
struct File {
  const char* path;  // below the project folder, or absolute
  Reader reader;
};

// The input's first byte modulo kFileCount indexes this table, so reordering or adding entries
// changes which file an existing corpus input picks; with 32 entries, bytes 0 and 32 both pick the
// 30005 feedback file and byte 12 picks the INI settings.
const File kFiles[] = {
    {"settings/function/tcp30005Feedback.json", Reader::kFeedback},
    {"settings/function/tcp30006Feedback.json", Reader::kFeedback},
    {"process/vision/params.json", Reader::kVision},
    {"properties/controllerType.json", Reader::kController},
    {"settings/function/extEStop.json", Reader::kSafeSignals},
    {"settings/function/collisionDect.json", Reader::kCollision},
    {"properties/structure.json", Reader::kJointLimits},
    {"project/fuzz/point.json", Reader::kPoints},
    {"settings/coordinate/user.json", Reader::kArray},
    {"process/pallet/matrix.json", Reader::kPallets},
    {"process/pallet/teach.json", Reader::kPallets},
    {"process/tracking.json", Reader::kTracking},
    {"", Reader::kDataIni},
    {"properties/default.json", Reader::kProject},
    {"properties/ratio_default.json", Reader::kProject},
    {"settings/common.json", Reader::kProject},
    {"settings/teach/joint.json", Reader::kProject},
    {"settings/teach/coordinate.json", Reader::kProject},
    {"settings/playback/joint.json", Reader::kProject},
    {"settings/playback/coordinate.json", Reader::kProject},
    {"settings/playback/arch.json", Reader::kProject},
    {"settings/coordinate/tool.json", Reader::kProject},
    {"settings/function/ioctrl.json", Reader::kProject},
    {"settings/function/modbusctrl.json", Reader::kProject},
    {"settings/function/stopMode.json", Reader::kProject},
    {"settings/function/loadParams.json", Reader::kProject},
    {"settings/function/dynamicsParams.json", Reader::kProject},
    {"properties/dynamics.json", Reader::kProject},
    {"properties/collisionParams.json", Reader::kProject},
    {"settings/playback/emergencystop.json", Reader::kProject},
    {"settings/teach/inch.json", Reader::kProject},
    {"settings/quillon/config.json", Reader::kProject},
};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

// Joining with / yields the right-hand path alone when it is absolute, so an absolute entry lands
// where it says and a relative one lands below the project folder.
fs::path placeOf(const File& file) {
  if (file.reader == Reader::kDataIni) return zelor::paths::kDataSettings;
  return fs::path(zelor::paths::kProjectDir) / file.path;
}

// The installed file before the input replaced it; nullopt when there was none.
struct Saved {
  bool existed = false;
  std::string text;
};

// Reads the whole file as raw bytes; an absent or unopenable file returns a default Saved whose
// existed is false, so restore later removes whatever the input created.
Saved save(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {true, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// The parent folders are created first so that a file with no installed copy can still be written;
// trunc makes a shorter input leave none of the old file's tail.
void put(const fs::path& path, const char* bytes, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes, static_cast<std::streamsize>(size));
}

// The error_code overload of remove keeps a missing file or a failed removal from throwing out of
// the fuzz target.
void restore(const fs::path& path, const Saved& saved) {
  if (saved.existed) {
    put(path, saved.text.data(), saved.text.size());
  } else {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

// Most branches also construct a JsonProjectReader after their own getter, so the written file
// meets both its dedicated getter and the full project load.
void read(const File& file, const fs::path& path) {
  switch (file.reader) {
    case Reader::kProject: {
      JsonProjectReader reader;  // its construction runs every loader
      break;
    }
    case Reader::kFeedback: {
      // Both feedback formats are read into their structs and then into a Document, so whichever
      // feedback file was written meets a struct reader and a Document reader.
      TCPIPRealTimeDataFormater30005 rec5{};
      JsonUtil::getTcpipRealTimeConf30005(rec5, false);
      tcpipRealTimeDataFormater rec6{};
      JsonUtil::getTcpipRealTimeConf30006(rec6, false);
      rapidjson::Document doc;
      JsonUtil::getTcpipRealTimeConf30005(doc, false);
      JsonUtil::getTcpipRealTimeConf30006(doc, false);
      break;
    }
    case Reader::kVision: {
      VisionCamMap cameras;
      JsonUtil::getVisionParams(cameras, false);
      for (auto& [name, record] : cameras) delete record;  // the map owns its records
      // The getter hands back a Document through the out pointer for this branch to free; if none
      // is made the pointer stays null and delete does nothing.
      rapidjson::Document* doc = nullptr;
      JsonUtil::getVisionParams(&doc, false);
      delete doc;
      break;
    }
    case Reader::kController: {
      std::string name;
      JsonUtil::getControllerType(name);
      rapidjson::Document* doc = nullptr;
      JsonUtil::getControllerType(&doc, false);
      delete doc;
      break;
    }
    case Reader::kSafeSignals: {
      rapidjson::Document* doc = nullptr;
      JsonUtil::getSafeSignalConfig(&doc, false);
      delete doc;
      JsonProjectReader reader;
      break;
    }
    case Reader::kCollision: {
      int level = 0;
      JsonUtil::getCollisionLevel(level);
      JsonProjectReader reader;
      break;
    }
    case Reader::kJointLimits: {
      rapidjson::Document doc;
      std::string text;
      JsonUtil::getJointLimts(doc, text);
      JsonProjectReader reader;
      break;
    }
    case Reader::kPoints: {
      JsonProjectReader reader;
      // Value-initialized storage of kHmiPointCount points for GetAllTeachPoint to fill.
      std::vector<HMIPoint> points(kHmiPointCount);
      reader.GetAllTeachPoint(path.c_str(), points.data());
      break;
    }
    case Reader::kArray: {
      JsonProjectReader reader;
      Json::Value out;
      reader.ReadJsonArray(path.c_str(), out);
      Conveyor conveyor{};
      reader.getAutoTraceConfig(0, conveyor);
      break;
    }
    case Reader::kPallets: {
      JsonProjectReader reader;
      // Held on the heap so that a write past either struct leaves a heap allocation, where
      // AddressSanitizer reports it.
      auto matrix = std::make_unique<stMatrixPallet>();
      auto taught = std::make_unique<stTeachPallet>();
      // Each index reads both pallet kinds from the same written file, so one input covers the
      // matrix and the taught parse.
      for (int index : {0, 1, 7}) {
        reader.GetMatrixPalletInfo(index, matrix.get(), path.c_str());
        reader.GetTeachPalletInfo(index, taught.get(), path.c_str());
      }
      break;
    }
    case Reader::kTracking: {
      JsonProjectReader reader;
      Conveyor conveyor{};
      // Three conveyor indices are read in turn from the installed tracking file.
      for (int index : {0, 1, 2}) reader.getAutoTraceConfig(index, conveyor);
      break;
    }
    case Reader::kDataIni: {
      DataSetting setting;
      int testPort = 0;
      // The INI reader takes a QString, so the path is converted from its UTF-8 bytes; testPort
      // only receives an output.
      readDataSetting(QString::fromUtf8(path.c_str()), setting, testPort);
      break;
    }
  }
}

}  // namespace

// Only stdout is silenced; no state is kept between inputs, since each one writes and restores its
// own file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // For example, a first byte of 45 gives 45 % 32 = 13, properties/default.json, loaded by the
  // project reader.
  const File& file = kFiles[data[0] % kFileCount];
  const fs::path path = placeOf(file);
  // save must come before put, because put truncates the installed file.
  const Saved saved = save(path);
  // A one-byte input writes an empty file, which the chosen reader still loads.
  put(path, reinterpret_cast<const char*>(data + 1), size - 1);
  read(file, path);
  restore(path, saved);
  return 0;
}
