// Matrix and taught pallets of a pallet file.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <json/value.h>

#include "utils/json/json_project_reader.h"
#include "utils/json/pallet_records.h"
#include "utils/json/settings_json.h"
#include "lib/log/line_log.h"

using zelor::config::isMissing;
using zelor::config::member;

namespace {

// The pallet element index of the array at path, or null (with the loaders'
// lines) when there is none.
Json::Value* palletElement(JsonProjectReader& reader, Json::Value& root, int index, const char* path) {
  // ReadJsonArray fills root, and its returned size is only logged. The bounds check uses root
  // itself, so a read that leaves root a non-array gives null.
  const int size = reader.ReadJsonArray(path, root);
  std::printf("############# GetPalletInfo path: %s, size : %d, index : %d\n", path, size, index);
  if (!root.isArray() || index < 0 || index >= static_cast<int>(root.size())) {
    std::printf("JsonProjectReader::GetPalletInfo error\n");
    return nullptr;
  }
  // The pointer refers into the caller's root, so it stays valid only while that root lives; both
  // pallet readers keep root on their stack for the whole read.
  return &root[static_cast<unsigned>(index)];
}

// Each member of point present in group overwrites its field.
void readPoint(Json::Value& item, const char* group, const char* rKey, stPalletPoint& point, const char* func) {
  // Callers reach here only after checking that group is present, because operator[] on a missing
  // key would add a null member to item.
  Json::Value& g = item[group];
  if (auto v = member<double>(g, "x", func)) point.x = *v;
  if (auto v = member<double>(g, "y", func)) point.y = *v;
  if (auto v = member<double>(g, "z", func)) point.z = *v;
  // rKey picks the rotation member: firstPoint reads it from "a", every other point from "r".
  if (auto v = member<double>(g, rKey, func)) point.r = *v;
  std::printf("### %s: %f, %f, %f, %f ###\n", group, point.x, point.y, point.z, point.r);
}

void readArmOrientation(Json::Value& item, std::string& arm, const char* func) {
  if (isMissing(item, "armOrientation")) {
    arm = "Left";
    std::printf("### armOrientation: nil,set to %s ###\n", arm.c_str());
  } else {
    // A present but unconvertible armOrientation also falls back to "Left".
    arm = member<std::string>(item, "armOrientation", func).value_or("Left");
    std::printf("### direction: %s ###\n", arm.c_str());
  }
}

void readPreparePoint(Json::Value& item, bool& present, stPalletPoint& point, const char* func) {
  // The presence flag is written on every call; when the point is absent, its coordinates keep
  // their previous values.
  present = !isMissing(item, "preparePoint");
  if (present) readPoint(item, "preparePoint", "r", point, func);
}

}  // namespace

// Fields missing from the element keep whatever the caller left in *pallet; a return of 1 only
// means the element existed.
int JsonProjectReader::GetMatrixPalletInfo(int index, stMatrixPallet* pallet, const char* path) {
  if (pallet == nullptr || path == nullptr) return 0;
  Json::Value root;
  Json::Value* found = palletElement(*this, root, index, path);
  if (found == nullptr) return 0;
  Json::Value& item = *found;
  stMatrixPallet& p = *pallet;

  if (auto v = member<int>(item, "direction", __func__)) p.direction = *v;
  readArmOrientation(item, p.armOrientation, __func__);
  // Each axis is read on its own, so a count group holding only "x" changes countX alone.
  if (!isMissing(item, "count")) {
    Json::Value& count = item["count"];
    if (auto v = member<int>(count, "x", __func__)) p.countX = *v;
    if (auto v = member<int>(count, "y", __func__)) p.countY = *v;
    if (auto v = member<int>(count, "z", __func__)) p.countZ = *v;
    std::printf("### count: %d, %d, %d ###\n", p.countX, p.countY, p.countZ);
  }
  if (!isMissing(item, "distance")) {
    Json::Value& distance = item["distance"];
    if (auto v = member<double>(distance, "x", __func__)) p.distanceX = *v;
    if (auto v = member<double>(distance, "y", __func__)) p.distanceY = *v;
    if (auto v = member<double>(distance, "z", __func__)) p.distanceZ = *v;
    std::printf("### distance: %f, %f, %f ###\n", p.distanceX, p.distanceY, p.distanceZ);
  }
  if (!isMissing(item, "firstPoint")) readPoint(item, "firstPoint", "a", p.firstPoint, __func__);
  if (!isMissing(item, "safePoint")) {
    readPoint(item, "safePoint", "r", p.safePoint, __func__);
    if (auto v = member<bool>(item["safePoint"], "auto", __func__)) p.safePointAuto = *v;
  }
  readPreparePoint(item, p.hasPreparePoint, p.preparePoint, __func__);
  if (auto v = member<int>(item, "userCoord", __func__)) p.userCoord = *v;
  // This prints the caller's previous value when userCoord is absent.
  std::printf("### userCoord: %d ###\n", p.userCoord);
  return 1;
}

// The same contract as GetMatrixPalletInfo: absent members leave the caller's fields unchanged.
int JsonProjectReader::GetTeachPalletInfo(int index, stTeachPallet* pallet, const char* path) {
  if (pallet == nullptr || path == nullptr) return 0;
  Json::Value root;
  Json::Value* found = palletElement(*this, root, index, path);
  if (found == nullptr) return 0;
  Json::Value& item = *found;
  stTeachPallet& p = *pallet;

  readArmOrientation(item, p.armOrientation, __func__);
  if (auto v = member<int>(item, "countLayer", __func__)) p.countLayer = *v;
  if (auto v = member<int>(item, "circleLayer", __func__)) p.circleLayer = *v;
  if (auto v = member<int>(item, "userCoord", __func__)) p.userCoord = *v;
  std::printf("### countLayer: %d, circleLayer: %d, userCoord: %d ###\n", p.countLayer, p.circleLayer, p.userCoord);

  // The period layers as taught; the pallet keeps copies in sequence order.
  std::vector<stPalletLayer> periods;
  if (!isMissing(item, "layout") && item["layout"].isArray()) {
    Json::Value& layout = item["layout"];
    if (layout.size() > static_cast<unsigned>(kPalletLayers)) {
      ZLOG_WARN("layout holds %u layers, only %d are kept", layout.size(), kPalletLayers);
    }
    // Layers past kPalletLayers are dropped after the warning, so periods never outgrows the
    // pallet's layers array.
    periods.resize(std::min(layout.size(), static_cast<unsigned>(kPalletLayers)));
    int total = 0;
    for (unsigned i = 0; i < periods.size(); ++i) {
      Json::Value& layer = layout[i];
      stPalletLayer& period = periods[i];
      // index is 0-based, while layoutSeq names layers from 1.
      period.index = static_cast<std::int32_t>(i);
      period.height = member<int>(layer, "layerHigh", __func__).value_or(0);
      period.pointCount = 0;
      if (!isMissing(layer, "points") && layer["points"].isArray()) {
        Json::Value& points = layer["points"];
        if (points.size() > static_cast<unsigned>(kPalletLayerPoints)) {
          ZLOG_WARN("layout[%u] holds %u points, only %d are kept", i, points.size(), kPalletLayerPoints);
        }
        // pointCount counts only kept points, so points[0, pointCount) are the valid entries of a
        // period.
        for (unsigned k = 0; k < points.size() && k < static_cast<unsigned>(kPalletLayerPoints); ++k) {
          Json::Value& pt = points[k];
          stPalletPoint& out = period.points[k];
          out.x = member<double>(pt, "x", __func__).value_or(0.0);
          out.y = member<double>(pt, "y", __func__).value_or(0.0);
          out.z = member<double>(pt, "z", __func__).value_or(0.0);
          out.r = member<double>(pt, "r", __func__).value_or(0.0);
          ++period.pointCount;
        }
      }
      // Each taught layer counts once here, however often layoutSeq repeats it.
      total += period.pointCount;
      std::printf("### layout[%u]: layerHigh %f, points %d ###\n", i, period.height, period.pointCount);
    }
    // totalPoints is left untouched when layout is absent or not an array.
    p.totalPoints = total;
    std::printf("### teach period Part Num = %d ###\n", p.totalPoints);
  }

  if (!isMissing(item, "layoutSeq") && item["layoutSeq"].isArray()) {
    Json::Value& seq = item["layoutSeq"];
    // These are reset only when layoutSeq is present, then rebuilt from it.
    p.layerCount = 0;
    p.totalHeight = 0.0;
    for (unsigned i = 0; i < seq.size(); ++i) {
      const int number = zelor::config::convert<int>(seq[i]).value_or(0);
      // Example: with three taught layers, the sequence [2, 5, 1] logs an error for 5 and yields
      // layerSeq {2, 1} and totalHeight = height of layer 2 + height of layer 1. Without a layout,
      // periods is empty and every entry is rejected.
      if (number < 1 || number > static_cast<int>(periods.size())) {
        ZLOG_ERROR("layoutSeq[%u] = %d names no taught layer", i, number);
        continue;
      }
      // The limit is checked after the validity test, so rejected entries never use up a slot.
      if (p.layerCount >= kPalletLayers) {
        ZLOG_ERROR("layoutSeq holds more than %d layers, the rest are left out", kPalletLayers);
        break;
      }
      p.layerSeq[p.layerCount] = number;
      // A copy is stored, so one taught layer may appear several times in the sequence.
      p.layers[p.layerCount] = periods[static_cast<std::size_t>(number - 1)];
      p.totalHeight += p.layers[p.layerCount].height;
      ++p.layerCount;
      std::printf("### layoutSeq[%u]: %d ###\n", i, number);
    }
    std::printf("### total height: %f ###\n", p.totalHeight);
  }

  if (!isMissing(item, "transPoint")) {
    readPoint(item, "transPoint", "r", p.transPoint, __func__);
    // item["transPoint"] is known to exist here, so indexing it adds no member.
    if (auto v = member<bool>(item["transPoint"], "auto", __func__)) p.transPointAuto = *v;
  }
  readPreparePoint(item, p.hasPreparePoint, p.preparePoint, __func__);
  return 1;
}
