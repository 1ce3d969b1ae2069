/*
 * Turns a model's node names into the sails and flags to attach, and derives each mast's sail
 * state, hull colours and record-based model and texture ids. Node names are a four-letter prefix
 * plus two digits, checked against the ship data table. Record lookups answer 0xFFFF for none.
 */
#include "game/ShipRig.h"

#include "game/ShipDataTable.h"

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// The two characters after the four-letter prefix as a decimal number; other
// characters give numbers that no entry has.
int NodeNumber(const std::string& name) {
  // Only reached for names of six or more characters; for example "SAIL07" gives 0*10+7 = 7.
  return (name[4] - '0') * 10 + (name[5] - '0');
}

int MastOf(const std::string& parent) {
  if (parent.size() < 8 || !StartsWith(parent, "MASP")) return -1;
  // A parent whose eighth character is '3' gives mast 2; a character outside '1'..'7' gives -1.
  const int mast = parent[7] - '1';
  return mast >= 0 && mast <= 6 ? mast : -1;
}

WORD RecordValue(const SShipRecord* record, int base, int index, int count) {
  // An out-of-range index and a value flagged none both come back as 0xFFFF.
  if (!record || index < 0 || index >= count) return 0xFFFF;
  const WORD value = record->Get(base + index);
  return SShipRecord::IsNone(value) ? 0xFFFF : value;
}

}  // namespace

SRigPlan PlanRig(const std::vector<SRigNodeName>& nodes, const CShipDataTable& table, DWORD emblem, bool hasOwner) {
  SRigPlan plan;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const SRigNodeName& node = nodes[i];
    if (node.name.size() < 6) continue;
    if (StartsWith(node.name, "SAIL")) {
      if (static_cast<int>(plan.sails.size()) >= kMaxShipSails) continue;
      const int number = NodeNumber(node.name);
      // A negative number comes from characters below '0'; the sail must also exist in the table.
      if (number < 0 || !table.FindSailData(static_cast<DWORD>(number))) continue;
      SSailPlacement sail;
      sail.node = i;
      sail.number = static_cast<DWORD>(number);
      sail.mast = MastOf(node.parent);
      // The alternate sail needs an emblem and a seventh character 's', as in "SAIL03s".
      sail.alternate = emblem != 0 && node.name.size() >= 7 && node.name[6] == 's';
      plan.sails.push_back(sail);
    } else if (StartsWith(node.name, "FLAG") && hasOwner) {
      if (static_cast<int>(plan.flags.size()) >= kMaxShipFlags) continue;
      const int number = NodeNumber(node.name);
      if (!table.GetFlagRecord(number)) continue;
      plan.flags.push_back(SFlagPlacement{i, number});
    }
  }
  return plan;
}

int GetMastState(const SMastInputs& in, int mast) {
  const bool masked = mast >= 0 && mast <= 6;
  // Full-sail kind gives 2. Without an owner, the sailMask bit decides. With an owner, a sail
  // level of 0 or less gives 1, the mastMask bit gives 2, and otherwise mode 3 or sinking gives 1,
  // else 0.
  if (in.kind == kShipKindFullSail) return 2;
  if (!in.hasOwner) return masked && (in.sailMask >> mast & 1) ? 2 : 0;
  if (in.effectiveSailLevel <= 0) return 1;
  if (masked && (in.mastMask >> mast & 1)) return 2;
  return in.seaMovementMode == 3 || in.sinking != 0 ? 1 : 0;
}

D3DXCOLOR ShipColour(DWORD c) {
  // Red comes from the low byte, green from the next, and blue from the third; the top byte is
  // ignored. For example, 0x000000FF gives (1, 0, 0, 1).
  if (c == 0xFFFFFFFF) return D3DXCOLOR(1, 1, 1, 1);
  return D3DXCOLOR((c & 0xFF) / 255.0f, (c >> 8 & 0xFF) / 255.0f, (c >> 16 & 0xFF) / 255.0f, 1.0f);
}

SHullColours ResolveHullColours(const CShipDataTable& table, int colourNumber, int choice1, int choice2) {
  SHullColours out;
  const SShipColourRecord* record = table.GetColourRecord(colourNumber);
  DWORD defaults[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  if (record) {
    out.hasRecord = true;
    out.material0[0] = record->colours[0];
    out.material0[1] = record->colours[1];
    for (int i = 0; i < 3; ++i) out.material3[i] = record->colours[2 + i];
    out.power = record->power;
    defaults[0] = record->colours[5];
    defaults[1] = record->colours[6];
  }
  auto pick = [&](int choice, DWORD* material) {
    // A choice of 0 or less, or one with no pair, takes the record's colours 5 and 6. With no
    // record, it takes white.
    const SShipColourPair* pair = choice > 0 ? table.GetColourPair(choice) : nullptr;
    material[0] = pair ? pair->first : defaults[0];
    material[1] = pair ? pair->second : defaults[1];
  };
  pick(choice1, out.material1);
  pick(choice2, out.material2);
  return out;
}

WORD GetRigModelId(const SShipRecord* record, int rigIndex) {
  return RecordValue(record, SShipRecord::kRigModel, rigIndex, 5);
}

WORD GetSimplifiedModelId(const SShipRecord* record, int rigIndex) {
  return RecordValue(record, SShipRecord::kSimplifiedModel, rigIndex, 5);
}

WORD GetHullTextureId(const SShipRecord* record, int selector) {
  return RecordValue(record, SShipRecord::kHullTexture, selector, 3);
}
