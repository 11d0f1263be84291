// Where a vCard store's cards live, seen as files by name: the address
// book is a folder's one file, the contacts folder all its .vcf files.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contactstores/contact_stores.h"
#include "vcardstore/StoreKind.h"

namespace vcardstore {

class CardPlace {
public:
    static std::unique_ptr<CardPlace> make(CardsLive cardsLive, const std::filesystem::path& location);
    virtual ~CardPlace() = default;

    virtual const std::filesystem::path& path() const = 0;
    // Whether the cards can be read (the book's folder is made first, to be
    // watched).
    virtual bool ready() = 0;
    // The files that hold cards, in name order. Throws ContactStoreError.
    virtual std::vector<std::string> names() const = 0;
    // A file's cards. Throws ContactStoreError or vcard::FormatError.
    virtual vcard::Document read(const std::string& name) = 0;
    // The same card by card, none kept (a download needs each card once).
    virtual void readEach(const std::string& name, const std::function<void(vcard::Card&)>& each) = 0;
    // Whether a file that could not be read is gone, deleted meanwhile.
    virtual bool gone(const std::string& name) const = 0;
    // The file a new card goes into.
    virtual std::string fileForNewCard(const std::string& uid) const = 0;
    // Whether a file left without a card goes.
    virtual bool removesEmptyFiles() const = 0;
    // Replaces the files at once; the ones not replaced, with the reason.
    virtual std::map<std::string, std::string> writeAll(const std::vector<pcstores::Replacement>& files) = 0;
    // Throws ContactStoreError.
    virtual void remove(const std::string& name) = 0;

    virtual void watch(std::function<void()> onChange) = 0;
    virtual void unwatch() = 0;
    virtual bool watched() const = 0;
};

}  // namespace vcardstore
