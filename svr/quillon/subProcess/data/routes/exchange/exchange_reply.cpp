/*
 * Writes an ExchangeReply as styled JSON text by hand, without a document tree. write empties the
 * string, then opens each top-level member through member() in name order and fills it with the
 * styled_json helpers. Optional members appear only when their has-flag is set: auxJoint, the
 * extend pair and the collision pair. Alarms always go out as six lists, and extended IO as one
 * list per configured slave.
 */
#include "svr/quillon/subProcess/data/routes/exchange/exchange_reply.h"

#include <span>

#include "svr/quillon/subProcess/data/routes/exchange/styled_json_text.h"

namespace {

using namespace styled_json;

constexpr int kMemberLevel = 1;
constexpr std::size_t kAlarmLists = 6;

// Each slave gets an inner array holding its count packed bytes. A count of 0 is marked empty for
// appendArrayOfArrays.
void appendSlaves(std::string& out, const ExchangeReply::SlaveBytes* slaves, int count) {
  appendArrayOfArrays(
      out, kMemberLevel, static_cast<std::size_t>(count), [&](std::size_t s) { return slaves[s].count == 0; },
      [&](std::string& o, std::size_t s, int level) {
        appendNumbers<int>(o, level, std::span(slaves[s].bytes, static_cast<std::size_t>(slaves[s].count)));
      });
}

void appendAlarms(std::string& out, const ExchangeReply& r) {
  // List 0 the numbers, 1 to 4 the joints' servo codes, 5 the auxiliary
  // axis's code; a code of 0 is an empty list.
  const auto empty = [&](std::size_t i) {
    if (i == 0) return r.alarmNumbers.empty();
    if (i <= ExchangeReply::kJoints) return r.servoCodes[i - 1] == 0;
    return r.auxCode == 0;
  };
  // List 0 is always written as numbers, even when empty. For example, servoCodes {0,7,0,0} with
  // auxCode 0 gives [numbers],[],[7],[],[],[].
  appendArrayOfArrays(out, kMemberLevel, kAlarmLists, empty, [&](std::string& o, std::size_t i, int level) {
    if (i == 0) {
      appendNumbers<int>(o, level, r.alarmNumbers);
    } else if (empty(i)) {
      o += "[]";
    } else if (i <= ExchangeReply::kJoints) {
      appendArray(o, level, 1, [&](std::string& oo, std::size_t) { appendNumber(oo, r.servoCodes[i - 1]); });
    } else {
      appendArray(o, level, 1, [&](std::string& oo, std::size_t) { appendNumber(oo, static_cast<int>(r.auxCode)); });
    }
  });
}

// Opens the next member of the top-level object.
void member(std::string& out, const char* name) {
  // A size above 1 means a member already follows the '{', so a comma is needed. The first member
  // gets only the line break and indent.
  out += out.size() > 1 ? ",\n   \"" : "\n   \"";
  out += name;
  out += "\" : ";
}

}  // namespace

void ExchangeReply::write(std::string& out) const {
  out.clear();
  out += '{';
  // In the order of the names, as the writer sorts them.
  member(out, "alarms");
  appendAlarms(out, *this);
  member(out, "armOrientation");
  appendNumber(out, armOrientation);
  member(out, "autoManual");
  appendPlainText(out, autoManual);
  if (hasAuxJoint) {
    member(out, "auxJoint");
    // The auxiliary joint goes out as a three-element array with only the first element carrying
    // the position.
    appendArray(out, kMemberLevel, 3, [&](std::string& o, std::size_t i) {
      if (i == 0) {
        appendNumber(o, auxJoint);
      } else {
        o += '0';
      }
    });
  }
  member(out, "cartesianCoordinate");
  appendNumbers<float>(out, kMemberLevel, cartesian);
  if (hasCollision) {
    member(out, "collisionAxes");
    appendNumbers<int>(out, kMemberLevel, collisionAxes);
  }
  member(out, "controlMode");
  appendPlainText(out, controlMode);
  member(out, "coordinate");
  appendPlainText(out, coordinate);
  member(out, "dragMode");
  appendPlainText(out, dragMode);
  if (hasExtend) {
    member(out, "extendDI");
    appendSlaves(out, extendDI, extendSlaves);
    member(out, "extendDO");
    appendSlaves(out, extendDO, extendSlaves);
  }
  member(out, "inputs");
  appendNumbers<int>(out, kMemberLevel, inputs);
  if (hasCollision) {
    member(out, "isCollision");
    appendNumber(out, isCollision);
  }
  member(out, "isSafeSuspend");
  // isSafeSuspend is written as an int, whatever the map word holds.
  appendNumber(out, static_cast<int>(isSafeSuspend));
  member(out, "jogMode");
  appendPlainText(out, jogMode);
  member(out, "jointCoordinate");
  appendNumbers<float>(out, kMemberLevel, joints);
  member(out, "outputs");
  appendNumbers<int>(out, kMemberLevel, outputs);
  member(out, "prjState");
  appendPlainText(out, prjState);
  member(out, "toolCoordinate");
  appendNumber(out, toolCoordinate);
  member(out, "userCoordinate");
  appendNumber(out, userCoordinate);
  out += "\n}\n";
}
