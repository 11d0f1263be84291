// The KTL 500 driver's settings: the output delay and the port's number.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ktl500/Driver.h"

namespace {

TEST(Ktl500SettingsTest, OutputDelayIsTheSettingFrom0To999Else30) {
    // The whole text has to be a number from 0 to 999: "1000" is one too high, and "12ms" fails
    // for its trailing letters although it starts with digits.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"", 30}, {"0", 0}, {"999", 999}, {"1000", 30}, {"-1", 30}, {"fast", 30}, {"12ms", 30},
    };
    // The quotes make the empty setting visible in a failure message.
    for (const auto& [setting, delay] : cases) EXPECT_EQ(ktl500::outputDelay(setting), delay) << '"' << setting << '"';
}

TEST(Ktl500SettingsTest, PortNumberIsEveryDigitOfTheText) {
    EXPECT_EQ(ktl500::portNumber("COM3"), 3);
    EXPECT_EQ(ktl500::portNumber("COM12"), 12);
    // No digits is an error, not port 0.
    EXPECT_THROW(ktl500::portNumber("COM"), std::runtime_error);
}

}  // namespace
