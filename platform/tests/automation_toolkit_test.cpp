// The automation toolkit: exceptions at the entry points become error
// results, and sinks hear their events only while they are connected.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/automation.h"
#include "platform/comserver.h"

using namespace platform;

namespace {

constexpr IID kEvents{0x5E1F0001, 0x2222, 0x4B4B, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr DISPID kChanged = 7;

// What a member throws, by its name.
class Thrower final : public DispatchObject<IDispatch> {
public:
    Thrower() {
        add(u"Standard", [] { throw std::runtime_error("the disk is full"); });
        add(u"Memory", [] { throw std::bad_alloc(); });
        add(u"Anything", [] { throw 42; });
        add(u"Fine", [] {});
    }

private:
    void add(std::u16string name, std::function<void()> body) {
        // The members get the ids 1 to 4 in the order they are added. S_OK is reached only when
        // the body returns, so of these four only "Fine" gets there.
        members_.add(std::move(name), next_++, [body](WORD, const std::vector<VARIANT*>&, VARIANT*) {
            body();
            return S_OK;
        });
    }
    DISPID next_ = 1;
};

// Converts the exceptions of its own kind to a number of its own.
struct OwnError {
    HRESULT code;
};
class Converting final : public DispatchObject<IDispatch> {
public:
    Converting()
        : DispatchObject([] {
              try {
                  // Rethrows the exception being handled so that its type can be matched. This
                  // works only while a catch block is active; without one, a bare throw ends the
                  // program.
                  throw;
              } catch (const OwnError& error) {
                  return error.code;
              } catch (...) {
                  // Whatever is not an OwnError goes to the shared conversion, which is how
                  // "Other" ends up as E_FAIL with its text.
                  return resultOfCurrentException(u"Converting");
              }
          }) {
        members_.add(u"Own", 1, [](WORD, const std::vector<VARIANT*>&, VARIANT*) -> HRESULT {
            // The value has its top bit set, so it needs the cast from unsigned and becomes a
            // negative HRESULT, which counts as a failure.
            throw OwnError{static_cast<HRESULT>(0x800A0005u)};
        });
        members_.add(u"Other", 2, [](WORD, const std::vector<VARIANT*>&, VARIANT*) -> HRESULT {
            throw std::logic_error("no");
        });
    }
};

// The constructor throws, so no instance ever exists; the overrides are there only to make the
// class concrete enough to create.
class BuildsAndFails final : public ComObject<IDispatch> {
public:
    BuildsAndFails() { throw std::runtime_error("the widget could not be built"); }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// An object that fires kChanged with two arguments at its sinks.
class Source final : public ComObject<IConnectionPointContainer> {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        return findConnectionPoint({&events_}, riid, point);
    }
    void fire(LONG a, LONG b) { events_.fire(kChanged, {Variant(a), Variant(b)}); }
    std::size_t connected() const {
        std::size_t count = 0;
        // A place can be empty, so the number of places alone would not tell how many sinks are
        // connected.
        for (std::size_t i = 0; i < events_.places(); ++i) count += events_.sinkAt(i) ? 1 : 0;
        return count;
    }

private:
    ConnectionPoint events_{*this, kEvents};
};

}  // namespace

TEST(DispatchObjectTest, AnExceptionThrownByAMemberReachesTheCallerAsAnErrorResult) {
    auto object = makeObject<Thrower>();
    const struct {
        const char* member;
        HRESULT result;
        std::u16string description;
    } cases[] = {
        {"Standard", E_FAIL, u"the disk is full"},
        {"Memory", E_OUTOFMEMORY, u""},
        {"Anything", E_UNEXPECTED, u"An unknown exception"},
        {"Fine", S_OK, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // Drops any description left from earlier. Without it, a stale text could be mistaken for
        // this row's, above all in the rows that expect none.
        takeErrorDescription();
        EXPECT_EQ(invokeByName(object.get(), c.member, DISPATCH_METHOD, {}), c.result);
        EXPECT_EQ(takeErrorDescription(), c.description);
    }
}

TEST(DispatchObjectTest, AnOwnersConverterAnswersTheExceptionsItKnows) {
    auto object = makeObject<Converting>();
    // The first answer comes from the converter's own branch, the second from its fallback.
    EXPECT_EQ(invokeByName(object.get(), "Own", DISPATCH_METHOD, {}), static_cast<HRESULT>(0x800A0005u));
    EXPECT_EQ(invokeByName(object.get(), "Other", DISPATCH_METHOD, {}), E_FAIL);
    EXPECT_EQ(takeErrorDescription(), u"no");
}

TEST(DispatchObjectTest, AConstructorThatThrowsAnswersTheCreationWithAnErrorResult) {
    // Starts as a non-null value so that the null check below proves that createAs cleared it.
    void* created = reinterpret_cast<void*>(1);
    EXPECT_EQ(createAs<BuildsAndFails>(IID_IDispatch, &created), E_FAIL);
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(takeErrorDescription(), u"the widget could not be built");
}

TEST(EventSinkTest, HearsItsEventsWhileConnectedAndNothingAfterwards) {
    // The raw pointer reaches fire and connected, which the interface does not offer; holder keeps
    // the object alive for it.
    Source* source = new Source;
    ComPtr<IUnknown> holder(source->identity());
    std::vector<std::pair<LONG, LONG>> heard;
    auto sink = makeObject<EventSink>(kEvents);
    // The 2 is the number of arguments the handler expects, matching what fire sends.
    sink->on(kChanged, 2, [&](const EventSink::Arguments& arguments) {
        heard.emplace_back(Variant(*arguments[0]).toLong(), Variant(*arguments[1]).toLong());
    });
    {
        // The connection lasts as long as this block. The pair (1, 2) is fired inside it and
        // heard; (3, 4) comes after it and must not be.
        ScopedAdvise advised(holder, sink);
        ASSERT_EQ(advised.result(), S_OK);
        EXPECT_EQ(source->connected(), 1u);
        source->fire(1, 2);
    }
    EXPECT_EQ(source->connected(), 0u);
    source->fire(3, 4);
    EXPECT_EQ(heard, (std::vector<std::pair<LONG, LONG>>{{1, 2}}));
}

TEST(EventSinkTest, AHandlerThatThrowsOrLeavesDuringTheEventHarmsNoOne) {
    Source* source = new Source;
    ComPtr<IUnknown> holder(source->identity());
    auto sink = makeObject<EventSink>(kEvents);
    // Declared before the handler is set, because the handler captures it by reference to
    // disconnect itself.
    ScopedAdvise advised(holder, sink);
    int calls = 0;
    sink->on(kChanged, 2, [&](const EventSink::Arguments&) {
        ++calls;
        // The sink leaves while its own event is being delivered, and then throws. The first fire
        // must survive both and let nothing escape; the second finds no sink, so calls stays at 1.
        advised.reset();
        throw std::runtime_error("a handler failed");
    });
    source->fire(1, 2);
    source->fire(1, 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source->connected(), 0u);
}

TEST(EventSinkTest, AnEventWithAnotherCountOfArgumentsOrASinkOfAnotherInterfaceIsLeftAlone) {
    Source* source = new Source;
    ComPtr<IUnknown> holder(source->identity());
    int calls = 0;
    auto sink = makeObject<EventSink>(kEvents);
    // The handler wants three arguments and the event brings two, so it is not called although the
    // sink is connected.
    sink->on(kChanged, 3, [&](const EventSink::Arguments&) { ++calls; });
    ScopedAdvise advised(holder, sink);
    source->fire(1, 2);
    EXPECT_EQ(calls, 0);
    // The source has a connection point for kEvents only, so a sink for IID_IDispatch finds none
    // and the advise reports a failure.
    ScopedAdvise other(holder, makeObject<EventSink>(IID_IDispatch));
    EXPECT_FALSE(other.connected());
    EXPECT_TRUE(FAILED(other.result()));
}
