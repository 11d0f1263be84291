// The one card a test's bytes hold.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "vcard/vcard.h"

inline vcard::Card only(std::string_view bytes) {
    vcard::Document document = vcard::parse(bytes);
    EXPECT_EQ(1u, document.cards.size());
    return document.cards.empty() ? vcard::Card{} : document.cards.front();
}
