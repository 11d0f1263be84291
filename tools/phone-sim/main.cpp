// Plays a KTL 500 phone on a pseudo-terminal until interrupted.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "phonesim/PhoneSimulator.h"

namespace {

const char* kHelp = R"(Usage: phone-sim [options]

Plays a KTL 500 phone behind its terminal adapter on the master side of a
pseudo-terminal and prints the path of its slave side, which the PC opens
as its serial port (a ComPort text that is an absolute path, or a COMn
mapped to it in the setting "Software\Norvane\Platform\Serial Ports").

It answers the AT dialogue (ATE0, ATQ1, ATI1, atdlocaluse, at%setpipe$a),
then speaks API2 frames with acknowledgements: local command mode
(activate, keep-alive, deactivate, state request, echoes) and the
phone-book link (open, close, keep-alive, read, write, delete).

Options:
  --phonebook FILE        keep the phone book in FILE, one entry a line
                          (default: in memory, empty); a FILE that is not
                          there yet is made at the first change
  --identity TEXT         the adapter's answer to ATI1 (default StdTA-API2)
  --junk TEXT             send TEXT before the answer to ATI1
  --silent                answer nothing at all
  --no-state              leave the state request unanswered
  --no-ack                acknowledge nothing
  --help                  show this text

Stop with Ctrl-C.
)";

// Exit status 2 marks a wrong command line, 1 a phone that could not start. It must not return:
// the value lambda relies on that to stay within argv.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "phone-sim: " << problem << "\nTry phone-sim --help\n";
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    phonesim::PhoneOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves the loop's own index past it, so that it is not read
        // as an option. Whatever follows is taken as it stands: "--junk --silent" sends the text
        // "--silent".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (arg == "--phonebook") {
            options.phoneBook = value();
        } else if (arg == "--identity") {
            options.identity = value();
        } else if (arg == "--junk") {
            options.beforeIdentity = value();
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--no-state") {
            options.answerStateRequest = false;
        } else if (arg == "--no-ack") {
            options.acknowledge = false;
        } else {
            usage("unknown option " + arg);
        }
    }
    // Blocked before the simulator is made, because its thread inherits the signal mask. Otherwise
    // a signal could reach that thread and end the process by default, without running the
    // destructor.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::unique_ptr<phonesim::PhoneSimulator> phone;
    try {
        phone = std::make_unique<phonesim::PhoneSimulator>(options);
    } catch (const std::exception& e) {
        std::cerr << "phone-sim: " << e.what() << "\n";
        return 1;
    }
    // The flush matters when the output is a pipe: a program waiting for the path gets it at once.
    std::cout << phone->slavePath() << std::endl;
    int signal = 0;
    // Takes the blocked signal as an ordinary return value, so leaving main destroys the phone,
    // which stops and joins its thread.
    sigwait(&stop, &signal);
    return 0;
}
