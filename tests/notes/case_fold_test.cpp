// Letter case folded out of note links.
#include "notes/case_fold.h"

#include <gtest/gtest.h>

namespace inkweave::notes {
namespace {

TEST(CaseFold, FoldsFullyAndKeepsDistinctKeysApart) {
  EXPECT_EQ(FoldCase("#N1"), FoldCase("#n1"));
  EXPECT_EQ(FoldCase("#Сноска-Ё"), FoldCase("#сноска-ё"));
  EXPECT_EQ(FoldCase("#Straße"), FoldCase("#STRASSE"));   // full folding: ß is ss
  EXPECT_EQ(FoldCase("#ΣΊΣΥΦΟΣ"), FoldCase("#σίσυφος"));  // final sigma
  EXPECT_NE(FoldCase("#n-1"), FoldCase("#n1"));
  EXPECT_NE(FoldCase("#n_1"), FoldCase("#n1"));
  EXPECT_NE(FoldCase("#é"), FoldCase("#e"));
  EXPECT_EQ(FoldCase("#a\xFF"), "#a\xFF");  // not UTF-8: kept as it is
}

}  // namespace
}  // namespace inkweave::notes
