// TransW and TransMB: buffers the caller sizes, and the answers for missing
// keys.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "GlossorFixtures.h"
#include "glossor/Glossor.h"
#include "platform/debug.h"
#include "quorrel/Quorrel.h"
#include "testsupport/OwnProcess.h"

using namespace glossor;
using ::testing::HasSubstr;

namespace {

// Longer than the 100 units that clientTranslate offers first, so this text forces its retry.
const std::string kLongText(150, 'w');

// Texts of every short length, each character different, and the same with
// one character outside ASCII at a place of its own.
const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Must not exceed the 62 characters of kLetters, or the longer texts would be cut short and their
// length checks fail.
constexpr std::size_t kLongestShortText = 40;
// Positions in the 40-character text: its first and last character, and places at or beside
// multiples of 8 and 16. Each must be below kLongestShortText.
const std::size_t kAccentPlaces[] = {0, 7, 8, 15, 16, 17, 31, 39};

// One ASCII character gives way to the two UTF-8 bytes of an accented one, so the text grows to 41
// bytes but still makes 40 UTF-16 units.
std::string accented(std::size_t place) {
    std::string text = kLetters.substr(0, kLongestShortText);
    return text.replace(place, 1, "\xC3\xA9");
}

// Builds rows for a file with a single language column, such as "Letters3", a TAB and "ABC". The
// number in a key is the length of its text, or the place of the accent.
std::string shortTextRows() {
    std::string rows;
    for (std::size_t n = 1; n <= kLongestShortText; ++n)
        rows += "Letters" + std::to_string(n) + "\t" + kLetters.substr(0, n) + "\n";
    for (const std::size_t place : kAccentPlaces)
        rows += "Accent" + std::to_string(place) + "\t" + accented(place) + "\n";
    return rows;
}

class GlossorLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The table is loaded once a process: a later test loads it in a
        // process of its own.
        if (!testsupport::firstTestOfProcess()) return;
        setLocale("en_US.UTF-8");
        const auto dir = writeTranslationFile(
            "title\n"
            "\tKZV_1033\n"
            "Short\tOK\n"
            "Long\t" + kLongText + "\n"
            "Escapes\tName:[[TAB]]Smith[[ENTER]]Phone:[[TAB]]123\n"
            "Wide\tGr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\x9E\n"
            "Broken\tA\xFF" "B\n" +
            shortTextRows());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its table.
        ASSERT_EQ(Init(u16(dir).c_str(), "kalmora.utx"), 0);
    }
};

// What the user-interface clients do: a buffer of 100, and one retry with
// the size answered.
std::u16string clientTranslate(const char* key, std::int32_t& firstResult) {
    std::vector<char16_t> buffer(100);
    std::int32_t size = 100;
    firstResult = TransW(key, buffer.data(), &size);
    if (firstResult == ERROR_INSUFFICIENT_BUFFER) {
        // The size answered already counts the NUL, so it is used as it stands, both for the
        // buffer and as the input of the second call.
        buffer.resize(static_cast<std::size_t>(size));
        if (TransW(key, buffer.data(), &size) != 0) return u"<failed>";
    } else if (firstResult != 0) {
        return u"<failed>";
    }
    // The string is built up to the first NUL, so the unused rest of the buffer is left out.
    return buffer.data();
}

}  // namespace

TEST_F(GlossorLookup, ABufferOfOneHundredAndOneRetryServeEveryText) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    std::int32_t first = -1;
    EXPECT_EQ(clientTranslate("Short", first), u"OK");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(clientTranslate("Long", first), std::u16string(150, u'w'));
    EXPECT_EQ(first, ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(GlossorLookup, SizeIsTheLengthWithItsNulInAndOut) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    std::int32_t size = 0;
    EXPECT_EQ(TransW("Long", nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
    // 150 units and the NUL. This size is exact, unlike the one the code page conversions ask for.
    EXPECT_EQ(size, 151);
    std::vector<char16_t> buffer(151, u'#');
    EXPECT_EQ(TransW("Long", buffer.data(), &size), 0);
    EXPECT_EQ(size, 151);
    EXPECT_EQ(buffer[150], u'\0');
    // One unit too few: the call is refused and size is set back to the 151 needed.
    size = 150;
    EXPECT_EQ(TransW("Long", buffer.data(), &size), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 151);
    size = 100;
    EXPECT_EQ(TransW("Short", buffer.data(), &size), 0);
    // "OK" and its NUL; the 100 passed in is overwritten, so a caller that reuses size must set it
    // again before the next call.
    EXPECT_EQ(size, 3) << "TransW answers the size it used";
}

TEST_F(GlossorLookup, TextsAreConvertedToUtf16WithTheirEscapes) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    std::int32_t first;
    EXPECT_EQ(clientTranslate("Escapes", first), u"Name:\tSmith\r\nPhone:\t123");
    EXPECT_EQ(clientTranslate("Wide", first), u"Gr\u00FC\u00DFe \U0001F4DE");
    std::int32_t size = 0;
    TransW("Wide", nullptr, &size);
    // Five units for the word, one for the space, two for the telephone and one for the NUL.
    EXPECT_EQ(size, 9) << "the telephone takes two code units";
    // The byte FF cannot occur in UTF-8. It becomes one replacement character, and the letters
    // around it survive.
    EXPECT_EQ(clientTranslate("Broken", first), u"A\uFFFDB");
}

TEST_F(GlossorLookup, TextsOfEveryShortLengthComeOutWholeAndNothingAfterTheirNul) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    for (std::size_t n = 1; n <= kLongestShortText; ++n) {
        const std::string key = "Letters" + std::to_string(n);
        // Room for the text, its NUL and one marker that TransW is not told about. For n = 3 the
        // size passed is 4, and buffer[4] must still hold '#' afterwards.
        std::vector<char16_t> buffer(n + 2, u'#');
        auto size = static_cast<std::int32_t>(n + 1);
        ASSERT_EQ(TransW(key.c_str(), buffer.data(), &size), 0) << key;
        EXPECT_EQ(std::u16string(buffer.data()), std::u16string(kLetters.begin(), kLetters.begin() + n)) << key;
        EXPECT_EQ(buffer[n + 1], u'#') << key;
    }
    for (const std::size_t place : kAccentPlaces) {
        const std::string key = "Accent" + std::to_string(place);
        // The letters are all ASCII, so each byte widens to the UTF-16 unit of the same value.
        std::u16string expected(kLetters.begin(), kLetters.begin() + kLongestShortText);
        expected[place] = u'\u00E9';
        std::int32_t first;
        EXPECT_EQ(clientTranslate(key.c_str(), first), expected) << key;
    }
}

TEST_F(GlossorLookup, MissingKeysAndBadArguments) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    char16_t buffer[100];
    std::int32_t size = 100;
    EXPECT_EQ(TransW("Missing", buffer, &size), ERROR_KEY_NOT_FOUND);
    // The low 16 bits are F020, the code that the error line shows for a missing key; as a signed
    // 16-bit number they are -4064.
    EXPECT_EQ(static_cast<std::int16_t>(TransW("Missing", buffer, &size)), -4064);
    EXPECT_EQ(TransW("short", buffer, &size), ERROR_KEY_NOT_FOUND) << "keys are case-sensitive";
    EXPECT_EQ(TransW("", buffer, &size), ERROR_KEY_NOT_FOUND);
    EXPECT_EQ(TransW(nullptr, buffer, &size), glossor::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TransW("Short", buffer, nullptr), glossor::ERROR_INVALID_PARAMETER);
    // A null buffer is a question for the size only when size is 0; with any room claimed, as
    // here, it is a bad argument.
    size = 5;
    EXPECT_EQ(TransW("Short", nullptr, &size), glossor::ERROR_INVALID_PARAMETER);
}

TEST_F(GlossorLookup, TransMBCopiesTheStoredBytesAndLeavesTheSizeAsGiven) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    char buffer[100];
    std::int32_t size = 100;
    EXPECT_EQ(TransMB("Wide", buffer, &size), 0);
    EXPECT_STREQ(buffer, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\x9E");
    // TransW would have set the size it used, here 9.
    EXPECT_EQ(size, 100);
    size = 0;
    EXPECT_EQ(TransMB("Wide", nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
    // Counted in bytes: 7 for the word, 1 for the space, 4 for the telephone and 1 for the NUL.
    EXPECT_EQ(size, 13);
    EXPECT_EQ(TransMB("Missing", buffer, &size), ERROR_KEY_NOT_FOUND);
    EXPECT_EQ(TransMB(nullptr, buffer, &size), glossor::ERROR_INVALID_PARAMETER);
}

TEST_F(GlossorLookup, ErrorLinesNameTheRoutineAndTheCode) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    platform::DebugCapture capture;
    char16_t buffer[2];
    std::int32_t size = 2;
    // The percent sign in the key would upset a trace line that used the key as its format.
    TransW("Missing%s", buffer, &size);
    TransW("Long", buffer, &size);
    TransW(nullptr, buffer, &size);
    // Exactly these three pieces, in this order, with the codes in hex: 7A is 122 and 57 is 87.
    // The null key is reported by TransW itself, the other two by TransIntW.
    EXPECT_THAT(capture.pieces(), ::testing::ElementsAre(HasSubstr("\tGlossor\tERROR\tTransIntW, F020\n"),
                                                         HasSubstr("\tGlossor\tERROR\tTransIntW, 7A\n"),
                                                         HasSubstr("\tGlossor\tERROR\tTransW, 57\n")));
}

TEST_F(GlossorLookup, ManyThreadsTranslateAtOnce) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    std::vector<std::thread> threads;
    // Atomic because all eight threads may count into it at the same time.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::int32_t first;
                // Odd rounds take the path with the retry and must give 150 units, even rounds fit
                // at once and give 2. Key, buffer and size are each thread's own, so only the
                // table is shared.
                if (clientTranslate(i % 2 ? "Long" : "Short", first).size() != (i % 2 ? 150u : 2u)) ++wrong;
            }
        });
    // The threads use wrong by reference, so they must end before it is read and goes out of
    // scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(GlossorLibrary, CallersFindTheExportsByName) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    void* library = ::dlopen(GLOSSOR_LIBRARY_DIR "/libglossor.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const char* name : {"ANSItoUTF8", "Init", "TransMB", "TransW", "UTF8toANSI"})
        EXPECT_NE(::dlsym(library, name), nullptr) << name;
    // dlsym answers an untyped pointer; taking the type from the header keeps the call in step
    // with the declared signature.
    auto transW = reinterpret_cast<decltype(&TransW)>(::dlsym(library, "TransW"));
    char16_t buffer[10];
    std::int32_t size = 10;
    // This test does not use the fixture, so no Init has run and even an unknown key answers that
    // nothing is loaded.
    EXPECT_EQ(transW("Any", buffer, &size), ERROR_NOT_INITIALIZED);
    EXPECT_EQ(::dlsym(library, "runTraced"), nullptr) << "nothing else is exported";
    ::dlclose(library);
}
