#include "core/Entry.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/DSException.h"
#include "core/Schema.h"

using comm::Mutex;

namespace DS {

namespace {

// Gaps in an entry's texts are taken out once they hold more than this many
// units and more than the texts themselves.
constexpr std::size_t kUnusedSlack = 32;

const std::shared_ptr<const FieldList>& noFields() {
    static const auto none = std::make_shared<const FieldList>();
    return none;
}

FieldList::const_iterator lowerBound(const FieldList& fields, const std::string& name) {
    return std::lower_bound(fields.begin(), fields.end(), name,
                            [](const auto& field, const std::string& n) { return field.first.str() < n; });
}

[[noreturn]] void noSuchField(const std::string& field) { throw ENoSuchFieldFound("No such field found: " + field); }

}  // namespace

Entry::Entry(int id) : state_(Unchanged), id_(id), fields_(noFields()) {}

// No other thread can know the entry yet: its values are set without the lock.
Entry::Entry(int id, std::shared_ptr<const FieldList> typedBy, const FieldList& fields, const TextViews& texts)
    : state_(New), id_(id), fields_(std::move(typedBy)), spans_(fields_->size()) {
    putTexts(fields, texts);
}

Entry::Entry(int id, std::shared_ptr<const FieldList> typedBy, std::u16string_view block, const Spans& spans)
    : state_(New),
      id_(id),
      fields_(std::move(typedBy)),
      spans_(spans),
      texts_(block.begin(), block.end()),
      unused_(gaps(block, spans)) {
    if (spans_.size() != fields_->size()) throw std::invalid_argument("An entry's spans do not match its fields");
}

// Units no value refers to count as gaps, which a later change takes out.
std::size_t Entry::gaps(std::u16string_view block, const Spans& spans) {
    checkRoom(block.size());
    std::size_t used = 0;
    for (const Span& span : spans) {
        if (span.isNull()) continue;
        if (span.begin > block.size() || span.length > block.size() - span.begin)
            throw std::invalid_argument("An entry's span lies outside its texts");
        used += span.length;
    }
    return block.size() > used ? block.size() - used : 0;
}

// The copy takes the texts without the gaps of the original.
Entry::Entry(const Entry& other) : state_(other.state()), id_(other.id_) {
    {
        Mutex::scoped_lock lock(other.valuesLock_);
        fields_ = other.fields_;
        spans_ = other.spans_;
        texts_ = other.texts_;
        unused_ = other.unused_;
    }
    if (unused_ != 0) compact();
}

// Copies under the other's lock, then swaps in under its own: never two
// locks at once, so opposite assignments cannot block each other.
Entry& Entry::operator=(const Entry& other) {
    if (this == &other) return *this;
    Entry copy(other);
    Mutex::scoped_lock lock(valuesLock_);
    fields_.swap(copy.fields_);
    spans_.swap(copy.spans_);
    texts_.swap(copy.texts_);
    unused_ = copy.unused_;
    id_ = copy.id_;
    state_.store(copy.state());
    return *this;
}

std::size_t Entry::position(const std::string& field) const {
    const auto it = lowerBound(*fields_, field);
    if (it == fields_->end() || it->first.str() != field) noSuchField(field);
    return static_cast<std::size_t>(it - fields_->begin());
}

void Entry::checkRoom(std::size_t length) {
    if (length >= Span::kNull) throw std::length_error("The texts of an entry exceed 4G characters");
}

// A text that fits where the old one was, or that was the last one, stays
// in place; any other goes to the end.
void Entry::assign(std::size_t position, std::u16string_view text) {
    Span& span = spans_[position];
    const auto length = static_cast<std::uint32_t>(text.size());
    if (!span.isNull() && text.size() <= span.length) {
        std::copy(text.begin(), text.end(), texts_.begin() + span.begin);
        unused_ += span.length - length;
        span.length = length;
        return;
    }
    if (!span.isNull() && span.begin + span.length == texts_.size()) {
        checkRoom(span.begin + text.size());
        texts_.resize(span.begin);
        texts_.insert(texts_.end(), text.begin(), text.end());
        span.length = length;
        return;
    }
    checkRoom(texts_.size() + text.size());
    const auto begin = static_cast<std::uint32_t>(texts_.size());
    texts_.insert(texts_.end(), text.begin(), text.end());
    if (!span.isNull()) unused_ += span.length;
    span.begin = begin;
    span.length = length;
}

void Entry::clear(std::size_t position) {
    Span& span = spans_[position];
    if (!span.isNull()) unused_ += span.length;
    span = Span();
}

void Entry::compactIfWasteful() {
    if (unused_ > kUnusedSlack && unused_ * 2 > texts_.size()) compact();
}

void Entry::compact() {
    TextBlock packed;
    packed.reserve(texts_.size() - unused_);
    for (Span& span : spans_) {
        if (span.isNull()) continue;
        const auto begin = static_cast<std::uint32_t>(packed.size());
        const std::u16string_view t = text(span);
        packed.insert(packed.end(), t.begin(), t.end());
        span.begin = begin;
    }
    texts_.swap(packed);
    unused_ = 0;
}

void Entry::getTexts(const FieldList& fields, Texts& texts) const {
    texts.resize(fields.size());
    Mutex::scoped_lock lock(valuesLock_);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Span span = spans_[position(fields, i)];
        if (span.isNull())
            texts[i].reset();
        else if (texts[i])
            texts[i]->assign(text(span));  // keeps the capacity of the previous text
        else
            texts[i].emplace(text(span));
    }
}

// Every field is found before any text is set, and the room for all texts
// is made at once.
template <class TextList>
bool Entry::putTexts(const FieldList& fields, const TextList& texts) {
    const std::size_t count = std::min(fields.size(), texts.size());
    bool changed = false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!texts[i]) continue;
        position(fields, i);
        length += texts[i]->size();
    }
    checkRoom(texts_.size() + length);
    texts_.reserve(texts_.size() + length);
    for (std::size_t i = 0; i < count; ++i) {
        if (!texts[i]) continue;
        const std::size_t at = position(fields, i);
        Span& span = spans_[at];
        changed = true;
        if (!span.isNull()) {
            assign(at, *texts[i]);
            continue;
        }
        // A value that had none, as in a new entry, goes behind the others.
        span.begin = static_cast<std::uint32_t>(texts_.size());
        span.length = static_cast<std::uint32_t>(texts[i]->size());
        texts_.insert(texts_.end(), texts[i]->begin(), texts[i]->end());
    }
    compactIfWasteful();
    return changed;
}

template <class TextList>
void Entry::setTextList(const FieldList& fields, const TextList& texts) {
    bool changed = false;
    {
        Mutex::scoped_lock lock(valuesLock_);
        changed = putTexts(fields, texts);
    }
    if (!changed) return;
    EntryState expected = Unchanged;
    state_.compare_exchange_strong(expected, Modified);
}

void Entry::setTexts(const FieldList& fields, const Texts& texts) { setTextList(fields, texts); }

void Entry::setTexts(const FieldList& fields, const TextViews& texts) { setTextList(fields, texts); }

Value Entry::value(const std::string& field) const {
    Mutex::scoped_lock lock(valuesLock_);
    const std::size_t at = position(field);
    Value value((*fields_)[at].second);
    if (!spans_[at].isNull()) value.set(std::u16string(text(spans_[at])));
    return value;
}

void Entry::set(const std::string& field, const std::u16string& text) {
    {
        Mutex::scoped_lock lock(valuesLock_);
        assign(position(field), text);
        compactIfWasteful();
    }
    EntryState expected = Unchanged;
    state_.compare_exchange_strong(expected, Modified);
}

void Entry::get(const std::string& field, std::u16string& text) const {
    Mutex::scoped_lock lock(valuesLock_);
    const Span span = spans_[position(field)];
    if (span.isNull()) throw ENoSuchFieldFound("Value is null");
    text.assign(this->text(span));
}

void Entry::getOrEmpty(const std::string& field, std::u16string& text) const {
    Mutex::scoped_lock lock(valuesLock_);
    const Span span = spans_[position(field)];
    if (span.isNull())
        text.clear();
    else
        text.assign(this->text(span));
}

bool Entry::isNull(const std::string& field) const {
    Mutex::scoped_lock lock(valuesLock_);
    return spans_[position(field)].isNull();
}

void Entry::setNull(const std::string& field) {
    Mutex::scoped_lock lock(valuesLock_);
    clear(position(field));
    compactIfWasteful();
}

// Each field of the schema gets a value typed by it: a missing one a null
// value, an existing one keeps its text only under the same type and only
// while the text validates. Fields the schema lacks stay as they are. An
// entry typed by the schema's own field list keeps sharing it.
void Entry::initValues(const Schema& schema) {
    const auto fields = schema.fields();
    Mutex::scoped_lock lock(valuesLock_);
    if (fields_->empty()) {
        fields_ = fields;
        spans_.assign(fields->size(), Span());
        texts_.clear();
        unused_ = 0;
        return;
    }
    auto merged = std::make_shared<FieldList>();
    Spans spans;
    merged->reserve(fields_->size() + fields->size());
    spans.reserve(fields_->size() + fields->size());
    auto own = fields_->begin();
    auto typed = fields->begin();
    while (own != fields_->end() || typed != fields->end()) {
        const bool ownFirst = typed == fields->end() || (own != fields_->end() && own->first < typed->first);
        if (ownFirst) {
            merged->push_back(*own);
            spans.push_back(spans_[static_cast<std::size_t>(own - fields_->begin())]);
            ++own;
            continue;
        }
        if (own == fields_->end() || !(own->first == typed->first)) {
            merged->push_back(*typed++);
            spans.emplace_back();
            continue;
        }
        Span span = spans_[static_cast<std::size_t>(own - fields_->begin())];
        Name type = own->second;
        // An empty type name changes nothing.
        if (!typed->second.empty()) {
            const bool keeps = typed->second == type && (span.isNull() || schema.validate(type.str(), text(span)) == 0);
            if (!keeps) {
                if (!span.isNull()) unused_ += span.length;
                span = Span();
            }
            type = typed->second;
        }
        merged->emplace_back(own->first, type);
        spans.push_back(span);
        ++own;
        ++typed;
    }
    if (*merged == *fields)
        fields_ = fields;
    else
        fields_ = std::move(merged);
    spans_.swap(spans);
    compactIfWasteful();
}

}  // namespace DS
