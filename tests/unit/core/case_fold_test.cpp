// Comparing names without regard to case beyond ASCII and Latin-1.
#include <gtest/gtest.h>

#include "core/case_fold.h"

namespace ozmir {
namespace {

// Folding may change the length of a text: "ẞ" becomes "ss". The over-long bytes C1 81 would
// decode to "A" in a careless decoder, so they must come back unchanged. Literals such as "A\xFF"
// "B" are split because a hex escape would otherwise take in the following letter as another
// digit.
TEST(CaseFold, Table) {
  struct Case {
    const char* what;
    std::string in, folded;
  } cases[] = {
      {"ASCII", "Jean.DUPONT", "jean.dupont"},
      {"Latin-1", "ÉTÉ Été", "été été"},
      {"Latin Extended-A", "ŁUKASZ Šimon ŒUVRE Ğ", "łukasz šimon œuvre ğ"},
      {"full folding widens a letter", "STRAẞE straße", "strasse strasse"},
      {"dotted capital I keeps its dot as a combining mark", "İ", "i\xCC\x87"},
      {"Greek, final sigma included", "ΟΔΥΣΣΕΥΣ οδυσσευς", "οδυσσευσ οδυσσευσ"},
      {"Cyrillic", "ЖАННА", "жанна"},
      {"outside the basic plane", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret capital long I
      {"uncased scripts are kept", "山田 محمد", "山田 محمد"},
      {"bytes that are no UTF-8 are kept", "A\xFF" "B\xC3", "a\xFF" "b\xC3"},
      {"an over-long form is no letter", "\xC1\x81", "\xC1\x81"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(foldCase(c.in), c.folded) << c.what;
}

}  // namespace
}  // namespace ozmir
