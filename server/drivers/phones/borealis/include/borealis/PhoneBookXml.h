// The texts the application server exchanges with the driver: the device
// list, downloaded phone books and the upload card, all XML in UTF-8 (the
// server's texts arrive as UTF-16 and are read as such). Nothing outside a
// text is ever loaded: no DTD, no external entity.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/DataStore.h"

namespace borealis {

inline constexpr const char* kValueType = "any";
inline constexpr int kValueTypeMaxLength = 64;
// The properties in schema order.
inline constexpr const char* kProperties[] = {"Name",      "Number", "Anniversary Date", "Anniversary Time",
                                              "Anniversary Signal", "VIP",    "VIP Signal"};

void registerBorealisSchema(DS::DataStore& store);

struct Handset {
    std::u16string name;
    std::string number;  // the internal number as text
};

// The handsets of "//handset" elements in document order. Throws
// CommandException 1811 for a text that is no well-formed XML, and for a
// handset without "intnum" or "name" text.
std::vector<Handset> parseDeviceListXml(std::u16string_view text);

// Inserts an entry, in state New, for every "//item" of the phone book and
// returns how many. Throws CommandException 1821 for a text that is no
// well-formed XML (nothing is inserted then).
int readPhoneBook(std::u16string_view text, DS::DataStore& store);

// The upload card of the store's live entries, in ascending id order; count
// becomes the number of items in it.
std::string buildCard(const DS::DataStore& store, int& count);

}  // namespace borealis
