#pragma once

// The status exchange's reply as it used to be made: a JsonCpp document with
// the members' own types, written by JsonCpp's StyledWriter. The reference
// the kept reply's own writer is held to, byte for byte.
#include <cstdint>
#include <string>

#include <json/value.h>
#include <json/writer.h>

#include "svr/quillon/subProcess/data/routes/exchange/exchange_reply.h"

namespace zelor::test {

// The document the exchange used to keep, with its members' own types:
// floats widened to double, servo codes unsigned, everything else int.
inline Json::Value documentOf(const ExchangeReply& r) {
  Json::Value doc(Json::objectValue);
  doc["controlMode"] = r.controlMode;
  doc["dragMode"] = r.dragMode;
  doc["coordinate"] = r.coordinate;
  doc["jogMode"] = r.jogMode;
  doc["autoManual"] = r.autoManual;
  doc["toolCoordinate"] = r.toolCoordinate;
  doc["userCoordinate"] = r.userCoordinate;
  doc["armOrientation"] = r.armOrientation;
  Json::Value joints(Json::arrayValue);
  Json::Value cartesian(Json::arrayValue);
  for (int i = 0; i < ExchangeReply::kJoints; ++i) {
    joints.append(r.joints[i]);
    cartesian.append(r.cartesian[i]);
  }
  doc["jointCoordinate"] = joints;
  doc["cartesianCoordinate"] = cartesian;
  if (r.hasAuxJoint) {
    Json::Value aux(Json::arrayValue);
    aux.append(r.auxJoint);
    aux.append(0);
    aux.append(0);
    doc["auxJoint"] = aux;
  }
  Json::Value out(Json::arrayValue);
  Json::Value in(Json::arrayValue);
  for (int n = 0; n < ExchangeReply::kLocalBytes; ++n) {
    out.append(r.outputs[n]);
    in.append(r.inputs[n]);
  }
  doc["outputs"] = out;
  doc["inputs"] = in;
  if (r.hasExtend) {
    Json::Value dout(Json::arrayValue);
    Json::Value din(Json::arrayValue);
    for (int s = 0; s < r.extendSlaves; ++s) {
      Json::Value o(Json::arrayValue);
      Json::Value i(Json::arrayValue);
      for (int b = 0; b < r.extendDO[s].count; ++b) o.append(r.extendDO[s].bytes[b]);
      for (int b = 0; b < r.extendDI[s].count; ++b) i.append(r.extendDI[s].bytes[b]);
      dout.append(o);
      din.append(i);
    }
    doc["extendDO"] = dout;
    doc["extendDI"] = din;
  }
  if (r.hasCollision) {
    Json::Value axes(Json::arrayValue);
    for (int a : r.collisionAxes) axes.append(a);
    doc["isCollision"] = r.isCollision;
    doc["collisionAxes"] = axes;
  }
  doc["isSafeSuspend"] = r.isSafeSuspend;
  doc["prjState"] = r.prjState;
  Json::Value alarms(Json::arrayValue);
  Json::Value first(Json::arrayValue);
  for (int a : r.alarmNumbers) first.append(a);
  alarms.append(first);
  for (std::uint32_t code : r.servoCodes) {
    Json::Value s(Json::arrayValue);
    if (code != 0) s.append(code);
    alarms.append(s);
  }
  Json::Value aux(Json::arrayValue);
  if (r.auxCode != 0) aux.append(r.auxCode);
  alarms.append(aux);
  doc["alarms"] = alarms;
  return doc;
}

inline std::string styled(const ExchangeReply& r) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(documentOf(r));
#pragma GCC diagnostic pop
}

}  // namespace zelor::test
