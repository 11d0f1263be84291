// What the shell's tests share: one offscreen application per process with
// the Qt glue, the tests' plug-in library registered, plug-in entries in the
// machine registry, per-plug-in behaviour, and the program's own
// translation file installed where the machine settings point.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>

#include "MainWindow.h"
#include "Startup.h"
#include "platform/debug.h"
#include "platform/modal.h"

namespace kalmoratest {

QApplication& application();

// Registers the test plug-in library once per process.
void registerTestPlugin();

// A plug-in entry under "Software\Norvane\Kalmora\Plugins\<progId>"; a
// negative context writes no "HelpContextID"; an empty controlName none.
void addPlugin(const std::string& progId, const std::string& controlName, const std::string& helpFile = {},
               long helpContext = -1);
void removePlugins();
// Per control name: a DWORD or a text the test plug-in reads at cp_init.
void setBehaviour(const std::string& controlName, const std::string& value, long number);
void setBehaviour(const std::string& controlName, const std::string& value, const std::string& text);

// The shipped translation file, named in the machine settings.
void installTranslations();
std::string translated(const std::string& key);

// The journal lines "[plugin <name>] ..." that the test plug-in wrote.
std::vector<std::string> journal(const platform::DebugCapture& debug, const std::string& prefix = "[plugin");

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Startup.Main with a screen and mouse that pass the checks.
    kalmora::MainWindow* start(const std::string& commandLine = {});
    // A main window loaded without the start-up around it.
    kalmora::MainWindow& loadWindow(const std::string& commandLine = {});
    std::vector<std::string> lines() const { return journal(*debug_); }
    std::vector<platform::ModalSeen> modals() const { return modals_->seen(); }

    std::unique_ptr<platform::DebugCapture> debug_;
    std::unique_ptr<platform::ModalCapture> modals_;
    std::unique_ptr<kalmora::Startup> startup_;
    kalmora::Translation translation_;
    kalmora::CommandLineArguments commandLine_;
    std::unique_ptr<kalmora::MainWindow> window_;
};

}  // namespace kalmoratest
