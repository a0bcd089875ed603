#pragma once
// The NTFS rights of one chosen folder as the scan script reports them: the
// folder's own record and, as one flat list, the records of every folder
// below it.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ozmir::ntfs {

// One access rule.
struct ACLEntry {
  std::string Principal;                 // "Principal": DOMAIN\account as the ACL names it
  std::string SID;                       // "SID": empty when it could not be translated
  std::string Type;                      // "Type": "user" or "group"
  std::vector<std::string> Permissions;  // "Permissions": rights names
  std::string AccessType;                // "AccessType": "Allow" or "Deny"
  std::string Inheritance;               // "Inheritance": None, ContainerInherit, ObjectInherit
  bool operator==(const ACLEntry&) const = default;

  bool isDeny() const;
  // The key a mapping is stored under: the SID, else the name.
  const std::string& key() const { return SID.empty() ? Principal : SID; }
};

// One folder; only the root has children.
struct NTFSRightsInfo {
  std::string Path;         // "Path": full local path
  std::string Owner;        // "Owner"
  std::string Group;        // "Group"
  std::vector<ACLEntry> ACLs;  // "ACLs", in ACL order
  bool InheritanceEnabled = true;  // "InheritanceEnabled"
  std::string ScanTime;     // "ScanTime": kept as text
  std::string InheritedFrom;  // never filled
  std::vector<NTFSRightsInfo> Children;  // "Children": every folder below the root
  bool operator==(const NTFSRightsInfo&) const = default;
};

// The record of a root whose rights could not be read: no rules, no children.
NTFSRightsInfo emptyRightsRecord(std::string_view root);

// The script's output for `root`. Keys match without regard to case; a
// list of one may come as the element itself, an empty list as null or not
// at all; a Permissions list may come as one text. "{}" is the script's
// answer when it read nothing: the empty record. Output that is no JSON,
// cut short, or lacks a folder's Path or a rule's AccessType is an error.
Result<NTFSRightsInfo> parseScanOutput(std::string_view output, std::string_view root);

}  // namespace ozmir::ntfs
