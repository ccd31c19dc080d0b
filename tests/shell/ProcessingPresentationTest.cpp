/*
 * Pins the mapping from presentation to status icon and the order of the cases, using the shared
 * list allProcessingPresentations and the name() text.
 */
#include "ProcessingPresentation.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(ProcessingPresentationTest, OnlyProcessingAndBypassedHaveTheirOwnIcon)
{
    for (auto p : allProcessingPresentations) {
        const auto expected = p == ProcessingPresentation::processing ? StatusIconState::processing
                              : p == ProcessingPresentation::bypassed ? StatusIconState::bypassed
                                                                      : StatusIconState::inactive;
        EXPECT_EQ(icon(p), expected) << name(p);
    }
}

TEST(ProcessingPresentationTest, CasesKeepTheirOrder)
{
    EXPECT_EQ(name(allProcessingPresentations.front()), "inactive");
    EXPECT_EQ(name(allProcessingPresentations.back()), "setup");
    // Counted from zero, releaseTail is the fifth enumerator; inserting a case before it shifts
    // the number and fails here.
    EXPECT_EQ(static_cast<int>(ProcessingPresentation::releaseTail), 4);
}

} // namespace
} // namespace ov
