// One entry of a store: a value per schema field and a change state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "comm/ThreadPrimitives.h"
#include "core/Name.h"
#include "core/Schema.h"
#include "core/Value.h"

namespace DS {

class Schema;

enum EntryState {
    Unchanged = 1,
    Modified = 2,
    New = 4,
    Deleted = 8,
};

class Entry {
public:
    explicit Entry(int id = -1);
    Entry(const Entry& other);
    Entry& operator=(const Entry& other);

    int id() const { return id_; }
    void setId(int id) { id_ = id; }

    // A copy of the field's value; ENoSuchFieldFound "No such field found: "
    // for a field this entry has no value of.
    Value value(const std::string& field) const;
    // Sets the text; an Unchanged entry becomes Modified.
    void set(const std::string& field, const std::u16string& text);
    void get(const std::string& field, std::u16string& text) const;
    void getOrEmpty(const std::string& field, std::u16string& text) const;
    bool isNull(const std::string& field) const;
    void setNull(const std::string& field);

    // The texts of many fields under one lock: texts[i] belongs to
    // fields[i], nullopt for a null value. Fields in the order of a schema's
    // field list are found by position, others by name (ENoSuchFieldFound
    // as above for one the entry lacks).
    using Texts = std::vector<std::optional<std::u16string>>;
    using TextViews = std::vector<std::optional<std::u16string_view>>;
    void getTexts(const FieldList& fields, Texts& texts) const;
    // Sets the texts that are not nullopt, all or (when a field is missing)
    // none; an Unchanged entry becomes Modified.
    void setTexts(const FieldList& fields, const Texts& texts);
    void setTexts(const FieldList& fields, const TextViews& texts);
    // A New entry with a value for every field of typedBy (a schema's field
    // list, as initValues gives it) and the texts set as setTexts sets them,
    // made without the cost of doing both on an entry that others may see.
    Entry(int id, std::shared_ptr<const FieldList> typedBy, const FieldList& fields, const TextViews& texts);

    // Where a value's text lies in an entry's block of texts. Positions of
    // 32 bits keep the spans small; an entry's texts are kept below 4G
    // units in all.
    struct Span {
        static constexpr std::uint32_t kNull = UINT32_MAX;
        std::uint32_t begin = 0;
        std::uint32_t length = kNull;
        bool isNull() const { return length == kNull; }
    };
    // A phone's schema has few fields: the spans of up to eight live in the
    // entry itself, which saves an allocation for each of the thousands of
    // entries a phone book brings. Larger schemas keep theirs on the heap.
    using Spans = boost::container::small_vector<Span, 8>;
    // A New entry with a value for every field of typedBy whose texts are
    // block, the value at position i of typedBy at spans[i] (a null span:
    // no text): a reader that gathers an entry's texts in one buffer hands
    // them over with one copy. std::invalid_argument when the spans do not
    // fit typedBy or block.
    Entry(int id, std::shared_ptr<const FieldList> typedBy, std::u16string_view block, const Spans& spans);
    // Calls visit(i, text) for each of the fields that has a value, with
    // fields[i] found as for getTexts and text a std::u16string_view, all
    // under one lock and without a copy: visit must neither keep the text
    // nor touch this entry, and should do no more than take what it needs.
    template <class Visit>
    void forEachText(const FieldList& fields, Visit&& visit) const {
        comm::Mutex::scoped_lock lock(valuesLock_);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Span span = spans_[position(fields, i)];
            if (!span.isNull()) visit(i, text(span));
        }
    }

    EntryState state() const { return state_.load(); }
    void setState(EntryState state) { state_.store(state); }

    // Gives the entry a typed value for every field of the schema.
    void initValues(const Schema& schema);

private:
    // All below: values lock held.
    std::size_t position(const std::string& field) const;  // in fields_
    // Entries take their fields from the schema's field list, so the field
    // at a position is usually the value at the same one; names are
    // interned, and comparing them is comparing pointers.
    std::size_t position(const FieldList& fields, std::size_t i) const {
        const Name name = fields[i].first;
        if (i < fields_->size() && (*fields_)[i].first == name) return i;
        return position(name.str());
    }
    std::u16string_view text(Span span) const { return std::u16string_view(texts_.data() + span.begin, span.length); }
    void assign(std::size_t position, std::u16string_view text);
    static void checkRoom(std::size_t length);  // std::length_error beyond 4G units
    // The units of block that none of spans refers to; std::invalid_argument
    // for a span outside block.
    static std::size_t gaps(std::u16string_view block, const Spans& spans);
    void clear(std::size_t position);
    void compactIfWasteful();
    void compact();
    // Answers whether a text was set.
    template <class TextList>
    bool putTexts(const FieldList& fields, const TextList& texts);
    template <class TextList>
    void setTextList(const FieldList& fields, const TextList& texts);

    std::atomic<EntryState> state_;
    int id_;
    // The fields that have values here, ascending by name, with their types;
    // usually the very list of the schema the entry was typed by.
    std::shared_ptr<const FieldList> fields_;
    Spans spans_;  // by position in fields_
    // The texts of all values in one block, so that an entry costs a few
    // allocations rather than one for each value. A text that is replaced
    // by a longer one or emptied leaves a gap, which compact takes out.
    // The short texts of a phone's entry fit in the entry itself, which
    // saves another allocation for each of a phone book's thousands.
    using TextBlock = boost::container::small_vector<char16_t, 64>;
    TextBlock texts_;
    std::size_t unused_ = 0;  // units of texts_ that no value refers to
    mutable comm::Mutex valuesLock_;
};

using EntryPtr = std::shared_ptr<Entry>;

}  // namespace DS
