#include "workflow/unreadable_unit.h"

#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/station_texts.h"
#include "device/device_control.h"
#include "platform/debug_out.h"
#include "record/unit_burns.h"
#include "workflow/image_transfer.h"

namespace velk {
namespace {

std::string KeyOf(const DeviceSession& session) {
  return session.identity.namesUnit ? session.identity.text : "path " + session.path;
}

// Whether the unit, burned before, refuses a read of its first transfer:
// it answers a read with a failed status (a read that fails otherwise says
// nothing about the flag, and the burn goes on).
bool RefusesARead(const DeviceSession& session) {
  if (session.transport == nullptr || session.current == nullptr) return false;
  auto buffer = std::make_unique<TransferBuffer>();
  const std::int32_t r = EZub_Dev_Read(session.transport, session.current, 0, buffer->bytes);
  if (r != 0) plat::DebugPrintf("BurnDevice: reading a unit burned before returned %d", r);
  return r == kReadBadStatus;
}

}  // namespace

void NoteRefusesReads(DeviceSession& session) { session.refusingReads.insert(KeyOf(session)); }

bool RefuseUnreadableUnit(StationHost& station) {
  if (station.Config().settings.verify == 0) return false;
  DeviceSession& session = station.Device();
  bool refuses = session.refusingReads.count(KeyOf(session)) != 0;
  if (!refuses) {
    std::vector<record::BurnAttempt> burns;
    record::FindUnitBurnsAt(station.Journal(), session.path, burns);
    if ((!burns.empty() || CurrentIsJustFinished(session)) && RefusesARead(session)) {
      NoteRefusesReads(session);
      refuses = true;
    }
  }
  if (!refuses) return false;
  const std::string text = WrapForLog(LangText(kTextUnitRefusesReads)) + "\r\n" + session.path +
                           "\r\n" + WrapForLog(LangText(kTextReworkNoVerifyHint));
  station.AppendLog(text.c_str(), kLogRed, true);
  return true;
}

}  // namespace velk
