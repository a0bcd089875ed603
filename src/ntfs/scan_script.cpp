/*
 * Builds the PowerShell text that reads the rights of one folder tree, and reads back the progress
 * lines it prints. scanScript() puts the root, as a quoted literal, before a fixed body that reads
 * the root, walks the folders below it and prints one JSON record with those folders as a flat
 * list. Counts go to the error stream, apart from the record, and parseScanProgress() knows them
 * by the prefix that scanScript() put in. A folder that cannot be read is left out; an unreadable
 * root gives an empty record that still takes the children found.
 */
#include "ntfs/scan_script.h"

#include <string>

namespace ozmir::ntfs {

// A single-quoted literal expands nothing, and a quote inside it is written twice: it's becomes
// 'it''s'.
std::string powershellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  // PowerShell also closes a literal at the typographic quotes; doubling
  // them keeps them as text.
  std::string fixed;
  // Works on UTF-8 bytes. At a typographic quote the first byte is already copied, so its other
  // two follow and then all three again, turning 3 bytes into 6; `i` then moves past the rest of
  // the quote.
  for (size_t i = 0; i < out.size(); i++) {
    fixed += out[i];
    if (out.compare(i, 3, "\xE2\x80\x98") == 0 || out.compare(i, 3, "\xE2\x80\x99") == 0 ||
        out.compare(i, 3, "\xE2\x80\x9A") == 0 || out.compare(i, 3, "\xE2\x80\x9B") == 0) {
      fixed += out.substr(i + 1, 2);
      fixed += out.substr(i, 3);
      i += 2;
    }
  }
  return fixed + "'";
}

namespace {

// Rights names in the order they are tested, with their masks.
constexpr const char* kBody = R"PS(
$ErrorActionPreference = 'SilentlyContinue'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
$typeCache = @{}
function Get-PrincipalType([string]$name, [string]$sid) {
  if ([string]::IsNullOrEmpty($sid)) { return 'user' }
  if ($typeCache.ContainsKey($sid)) { return $typeCache[$sid] }
  $type = 'user'
  $found = $false
  if (-not [string]::IsNullOrEmpty($name)) {
    try {
      $o = [ADSI]('WinNT://' + ($name -replace '\\', '/'))
      $cls = $o.SchemaClassName
      if ($cls) { $found = $true; if ($cls.ToLower() -eq 'group') { $type = 'group' } }
    } catch { }
  }
  if (-not $found) {
    try {
      $o = [ADSI]('WinNT://' + $sid)
      $cls = $o.SchemaClassName
      if ($cls) { $found = $true; if ($cls -ieq 'group') { $type = 'group' } }
    } catch { }
  }
  if (-not $found) {
    if ($sid.StartsWith('S-1-5-32-') -or $sid -eq 'S-1-1-0' -or $sid -eq 'S-1-5-11') { $type = 'group' }
  }
  if ($sid -eq 'S-1-5-32-544') { $type = 'group' }
  $typeCache[$sid] = $type
  return $type
}
$rightNames = @(
  @('ReadAndExecute', 0x200A9), @('Write', 0x116), @('Read', 0x20089), @('ListDirectory', 0x1),
  @('CreateFiles', 0x2), @('CreateDirectories', 0x4), @('Delete', 0x10000),
  @('DeleteSubdirectoriesAndFiles', 0x40), @('ChangePermissions', 0x40000), @('TakeOwnership', 0x80000))
function Convert-Rule($rule) {
  $sid = ''
  try { $sid = $rule.IdentityReference.Translate([System.Security.Principal.SecurityIdentifier]).Value } catch { $sid = '' }
  $account = ''
  try { $account = $rule.IdentityReference.Translate([System.Security.Principal.NTAccount]).Value } catch { $account = '' }
  $mask = [int64]$rule.FileSystemRights
  $perms = @(foreach ($r in $rightNames) { if (($mask -band $r[1]) -ne 0) { $r[0] } })
  $access = 'Deny'
  if ($rule.AccessControlType -eq [System.Security.AccessControl.AccessControlType]::Allow) { $access = 'Allow' }
  return [ordered]@{
    Principal = $rule.IdentityReference.Value
    SID = $sid
    Type = (Get-PrincipalType $account $sid)
    Permissions = $perms
    AccessType = $access
    Inheritance = $rule.InheritanceFlags.ToString()
  }
}
function Read-Folder([string]$path) {
  $acl = Get-Acl -LiteralPath $path -ErrorAction Stop
  $rules = @(foreach ($rule in $acl.Access) { Convert-Rule $rule })
  return [ordered]@{
    Path = $path
    Owner = $acl.Owner
    Group = $acl.Group
    ACLs = $rules
    InheritanceEnabled = (-not $acl.AreAccessRulesProtected)
    ScanTime = (Get-Date -Format 'yyyy-MM-ddTHH:mm:ssZ')
  }
}
$empty = [ordered]@{
  Path = $root; Owner = ''; Group = ''; ACLs = @(); InheritanceEnabled = $true
  ScanTime = (Get-Date -Format 'yyyy-MM-ddTHH:mm:ssZ'); Children = @()
}
try {
  $record = $empty
  try { $record = Read-Folder $root; $record.Children = @() } catch { $record = $empty }
  $children = New-Object 'System.Collections.Generic.List[object]'
  $seen = 0
  Get-ChildItem -LiteralPath $root2 -Directory -Recurse -Force -ErrorAction SilentlyContinue | ForEach-Object {
    try { $children.Add((Read-Folder $_.FullName)) } catch { }
    $seen++
    if (($seen % @EVERY@) -eq 0) { [Console]::Error.WriteLine('@PREFIX@' + $seen) }
  }
  $record.Children = $children.ToArray()
  $out = $record | ConvertTo-Json -Depth 10 -Compress
  if ([string]::IsNullOrEmpty($out)) { $out = '{}' }
  Write-Output $out
} catch {
  Write-Output ($empty | ConvertTo-Json -Depth 10 -Compress)
}
)PS";

}  // namespace

std::string scanScript(std::string_view root) {
  std::string body = kBody;
  auto put = [&](std::string_view mark, std::string_view value) {
    // Replaces the first match only. The mark must be in the body, since replace throws when find
    // returns npos.
    auto at = body.find(mark);
    body.replace(at, mark.size(), value);
  };
  put("@EVERY@", std::to_string(kScanProgressEvery));
  put("@PREFIX@", kScanProgressPrefix);
  // The root is added after the marks are filled in, so a path that contains a mark's text is left
  // alone. The body starts with a line break, which ends the $root2 assignment.
  return "$root = " + powershellQuoted(root) + "\n$root2 = " + powershellQuoted(root) + body;
}

// Takes one line of the script's error stream and gives nullopt for one that is no count. A
// carriage return left at the end would fail the digit test, so it is cut first.
std::optional<int64_t> parseScanProgress(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (!line.starts_with(kScanProgressPrefix)) return std::nullopt;
  line.remove_prefix(std::string_view(kScanProgressPrefix).size());
  // A count is at most 18 digits, so it cannot overflow; anything else on
  // the line is no progress of ours.
  if (line.empty() || line.size() > 18 || line.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  int64_t n = 0;
  // "250" grows as 2, 25, 250.
  for (char c : line) n = n * 10 + (c - '0');
  return n;
}

}  // namespace ozmir::ntfs
