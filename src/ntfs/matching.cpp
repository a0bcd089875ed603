/*
 * Proposes a directory entry for each scanned principal by comparing normalised keys. Users and
 * groups are tagged and joined into one list, and every principal is then compared with that whole
 * list. Equal keys decide a match; near ones only become candidates for the user to choose from.
 */
#include "ntfs/matching.h"

#include <algorithm>

#include "core/case_fold.h"

namespace ozmir::ntfs {

using nlohmann::json;

void to_json(json& j, const PrincipalMatch& m) {
  j = json{{"principal", m.Principal}, {"status", m.Status}};
  if (m.Match) j["match"] = *m.Match;
  if (!m.Candidates.empty()) j["candidates"] = m.Candidates;
}

void to_json(json& j, const PrincipalMatchResult& r) { j = json{{"matches", r.matches}, {"allUsers", r.allUsers}}; }

// Works on bytes, which is sound for UTF-8 because the four dropped characters are ASCII and
// cannot occur inside a multi-byte sequence. "j.doe-smith" becomes "jdoesmith"; case is left to
// the caller.
std::string normalizeForMatching(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '.' && c != ' ' && c != '-' && c != '_') out += c;
  return out;
}

bool containsEitherNonEmpty(std::string_view a, std::string_view b) {
  // An empty string is found in any string, so without this test an entry with no name would be
  // near every principal.
  if (a.empty() || b.empty()) return false;
  return a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos;
}

std::size_t levenshteinDistance(std::string_view a, std::string_view b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); i++) {
    // One row replaces the full table: diag keeps the previous row's value at j - 1, which row[j -
    // 1] no longer holds once overwritten. "jon" against "john" ends at 1, one insertion.
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); j++) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

namespace {

// mailText is folded but keeps its punctuation, for comparing whole addresses; the other three are
// also normalised.
struct Keys {
  std::string login, name, mailText, mail;
};

Keys keysOf(const ArvelloUser& u) {
  Keys k;
  k.login = normalizeForMatching(foldCase(u.Login));
  k.name = normalizeForMatching(foldCase(u.Name));
  k.mailText = foldCase(u.Email);
  k.mail = normalizeForMatching(k.mailText);
  return k;
}

}  // namespace

PrincipalMatch matchPrincipal(const NtfsPrincipal& principal, const std::vector<ArvelloUser>& entries) {
  std::string_view account = principal.principal;
  // Drops the domain: "CORP\jdoe" is compared as "jdoe". A name without a backslash is used whole.
  if (auto slash = account.rfind('\\'); slash != std::string_view::npos) account = account.substr(slash + 1);
  const std::string lowered = foldCase(account);
  const std::string key = normalizeForMatching(lowered);

  std::vector<ArvelloUser> exact, loose;
  for (const auto& e : entries) {
    Keys k = keysOf(e);
    const bool hasMail = !e.Email.empty();
    bool isExact = (hasMail && lowered.find('@') != std::string::npos && lowered == k.mailText) ||
                   (hasMail && k.mail == key) || k.login == key || k.name == key;
    if (isExact) {
      exact.push_back(e);
      continue;
    }
    // Reached only when no key is equal. For key "jsmith", login "jsmyth" is near by distance 1
    // and "smith" by containment. Mail is tested by distance only.
    bool near = levenshteinDistance(k.login, key) <= 1 || levenshteinDistance(k.name, key) <= 1 ||
                (hasMail && levenshteinDistance(k.mail, key) <= 1) || containsEitherNonEmpty(k.login, key) ||
                containsEitherNonEmpty(k.name, key);
    if (near) loose.push_back(e);
  }
  // Loose candidates are reported whatever the status, so an exact match can come with
  // alternatives.
  PrincipalMatch m{.Principal = principal, .Candidates = loose};
  if (exact.size() == 1) {
    m.Status = "exact";
    m.Match = exact.front();
  } else if (exact.size() > 1) {
    m.Status = "ambiguous";
    // Several equal entries leave Match empty; they are listed after the loose ones.
    for (auto& e : exact) m.Candidates.push_back(e);
  } else {
    // Even a single loose candidate is "ambiguous", so nearness alone never fills Match.
    m.Status = loose.empty() ? "missing" : "ambiguous";
  }
  return m;
}

PrincipalMatchResult matchPrincipals(const std::vector<NtfsPrincipal>& principals, std::vector<ArvelloUser> users,
                                     const std::vector<ArvelloUser>& groups) {
  PrincipalMatchResult r;
  // The tag is what tells users from groups once both share allUsers, so it is set before any
  // matching copies an entry.
  for (auto& u : users) u.Type = "user";
  r.allUsers = std::move(users);
  for (auto g : groups) {
    g.Type = "group";
    r.allUsers.push_back(std::move(g));
  }
  for (const auto& p : principals) r.matches.push_back(matchPrincipal(p, r.allUsers));
  return r;
}

}  // namespace ozmir::ntfs
