// Plays one or more WLAN handsets until interrupted.
#include <arpa/inet.h>
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "handsetsim/HandsetSimulator.h"

using comm::GetMulticastAddress;

namespace {

// The defaults and ranges in this text are written out by hand. A change to HandsetConfig or to
// the bounds in parse() has to be repeated here.
const char* kHelp = R"(Usage: handset-sim [options] [--handset [options]]...

Plays WLAN handsets: answers find queries on the discovery port with the
handset's description, task requests for task 9 with the port of its
directory-exchange service, and serves the directory exchange over TCP.
Each --handset starts the options of one more handset.

Handset:
  --mac TEXT              MAC address (default 00:01:3e:00:00:01)
  --ip ADDRESS            its own address: task requests, IPADDRESS, service
                          (default 127.0.0.1)
  --bind ADDRESS          answer on ADDRESS's discovery port (repeatable; the
                          default is 127.0.0.1 only; 0.0.0.0 is every address)
  --group ADDRESS         multicast group to join (default: the per-user
                          MulticastAddress setting; "none" joins none)
  --port N                discovery port (default 5100)
  --service-port N        directory-exchange port (default: a free one)
  --name TEXT             friendly name (UTF-8)
  --e164 TEXT             number, also the log-on user name (default 4711)
  --pin TEXT              PIN; makes the handset password protected
  --phonebook FILE        keep the phone book in FILE (default: in memory)
  --capacity N            entries the phone book holds (default 100)

Misbehaviour:
  --silent                answer nothing on the discovery port
  --answer-every-query    answer a find for any MAC with its own description
  --ignore-task-requests N  leave the first N task requests unanswered
  --refuse-task CODE      refuse every task request with CODE (1 to 3)
  --close-after N         drop the connection after N entries of a read
  --segment N             send every message in TCP segments of N bytes
  --merge N               send N messages in one TCP write
  --full-after N          answer "full" to new entries once N are stored
  --close-after-writes N  drop the connection after answering N writes and
                          deletes
  --no-index-column       leave the entry's index out of the statistic and
                          the rows
  --blocked               refuse every log-on as blocked (0x1104)
  --ignore-hello          accept the connection and never answer the hello
  --split-hello N         write the hello answer in two writes, the first of
                          N bytes
  --logon-answer-length N cut the log-on answer's payload to N bytes (0, 1)
  --close-after-refusal   send the close message with a refused log-on's
                          answer, in one write, and hang up
  --first-answer-address TEXT  answer every find first with TEXT as its
                          address, then with its own

A PIN refused three times blocks the handset's log-on until it restarts.
Stop with Ctrl-C.
)";

// Never returns, and the checks below rely on it: they go on as if the value were good. Status 2
// means a wrong command line; main returns 1 when a handset cannot be started.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "handset-sim: " << problem << "\nTry handset-sim --help\n";
    std::exit(2);
}

// The whole text as a decimal number within the bounds, or the program
// ends saying what is wrong: "99999" is no port, "-5" no capacity.
int number(const std::string& option, const std::string& text, long low, long high) {
    std::size_t used = 0;
    long value = 0;
    try {
        // stol stops at the first character that does not fit and says in used how far it came:
        // "12x" gives 12 with used 2 of 3 characters, which the size check below refuses.
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        // Text without digits and numbers too big for a long both end up here and are reported as
        // "not a number".
        used = 0;
    }
    if (text.empty() || used != text.size()) usage(option + ": not a number: " + text);
    if (value < low || value > high)
        usage(option + ": " + text + " is not between " + std::to_string(low) + " and " + std::to_string(high));
    // The callers' bounds lie within 0 to 65535, so neither this cast nor theirs to 16 bits loses
    // anything.
    return static_cast<int>(value);
}

std::string ipAddress(const std::string& option, const std::string& text) {
    in_addr address{};
    // inet_pton takes just the full dotted form with four decimal parts; host names and shortened
    // forms are refused.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) usage(option + ": not an IPv4 address: " + text);
    return text;
}

// Six pairs of hex digits separated by ":".
std::string macAddress(const std::string& text) {
    // Six pairs and five colons make 17 characters. The colons stand at 2, 5, 8, 11 and 14, the
    // positions with i % 3 == 2. The cast keeps isxdigit from getting a negative value, which is
    // undefined.
    bool good = text.size() == 17;
    for (std::size_t i = 0; good && i < text.size(); ++i)
        good = i % 3 == 2 ? text[i] == ':' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!good) usage("--mac: not a MAC address like 00:01:3e:00:00:01: " + text);
    return text;
}

// The phone book is written at the first change: its folder must be there.
std::string phoneBookFile(const std::string& text) {
    const std::filesystem::path file(text);
    std::error_code error;
    // A bare name such as "book.txt" has no parent path and belongs to the current folder.
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // An empty text is refused because an empty path in the configuration means a book kept in
    // memory. With the error argument, a folder that cannot be looked at counts as missing instead
    // of throwing.
    if (text.empty() || !std::filesystem::is_directory(folder, error))
        usage("--phonebook: no such folder: " + folder.string());
    if (std::filesystem::is_directory(file, error)) usage("--phonebook: is a folder: " + text);
    return text;
}

// The largest value that fits the 16-bit capacity; the other counts share it.
constexpr long kCountMax = 65535;

std::vector<handsetsim::HandsetConfig> parse(int argc, char** argv) {
    // The list starts with one handset, so options before the first --handset belong to that one.
    // "--pin 1 --handset --pin 2" gives two handsets, and so does a lone --handset: two with the
    // defaults.
    std::vector<handsetsim::HandsetConfig> handsets(1);
    handsets.back().multicastGroup = GetMulticastAddress();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kHelp;
            std::exit(0);
        }
        // Taken anew for each option, because --handset may move the elements of the vector and
        // leave older references dangling.
        auto& h = handsets.back();
        auto& m = h.misbehave;
        // Takes the next argument and moves i past it, so it may be called just once per option.
        // It does not look at what it takes: "--name --silent" names the handset "--silent".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--handset") {
            // A new handset starts from the defaults; nothing is carried over from the one before
            // it.
            handsets.emplace_back().multicastGroup = GetMulticastAddress();
        } else if (option == "--mac") {
            h.mac = macAddress(value());
        } else if (option == "--ip") {
            h.ip = ipAddress(option, value());
        } else if (option == "--bind") {
            h.bindAddresses.push_back(ipAddress(option, value()));
        } else if (option == "--group") {
            const std::string group = value();
            // "none" is stored as it is. It is no multicast address, so no group is joined.
            h.multicastGroup = group == "none" ? group : ipAddress(option, group);
        } else if (option == "--port") {
            h.discoveryPort = static_cast<std::uint16_t>(number(option, value(), 1, 65535));
        } else if (option == "--service-port") {
            // Here 0 is allowed and picks a free port, whereas the discovery port has to be a real
            // one.
            h.servicePort = static_cast<std::uint16_t>(number(option, value(), 0, 65535));
        } else if (option == "--name") {
            h.friendlyName = value();
        } else if (option == "--e164") {
            h.e164 = value();
        } else if (option == "--pin") {
            h.pin = value();
            // Giving a PIN is what turns the password on, even when its text is empty.
            h.passwordActive = true;
        } else if (option == "--phonebook") {
            h.phoneBook = phoneBookFile(value());
        } else if (option == "--capacity") {
            h.capacity = static_cast<std::uint16_t>(number(option, value(), 0, kCountMax));
        } else if (option == "--silent") {
            m.silent = true;
        } else if (option == "--answer-every-query") {
            m.answerEveryQuery = true;
        } else if (option == "--ignore-task-requests") {
            m.ignoreTaskRequests = number(option, value(), 0, kCountMax);
        } else if (option == "--refuse-task") {
            // 0 is the configuration's value for "do not refuse", so it is not accepted as a code.
            m.refuseTask = number(option, value(), 1, 3);
        } else if (option == "--close-after") {
            // 0 is a real setting, dropping the connection before the first entry; the default of
            // -1 is what turns this off. --full-after and --close-after-writes work the same way.
            m.closeAfterEntries = number(option, value(), 0, kCountMax);
        } else if (option == "--segment") {
            // At least 1, since 0 stands for no splitting.
            m.segmentSize = number(option, value(), 1, kCountMax);
        } else if (option == "--merge") {
            m.mergeMessages = number(option, value(), 1, kCountMax);
        } else if (option == "--full-after") {
            m.fullAfterEntries = number(option, value(), 0, kCountMax);
        } else if (option == "--close-after-writes") {
            m.closeAfterWrites = number(option, value(), 0, kCountMax);
        } else if (option == "--no-index-column") {
            h.indexColumn = false;
        } else if (option == "--blocked") {
            m.blocked = true;
        } else if (option == "--ignore-hello") {
            m.ignoreHello = true;
        } else if (option == "--split-hello") {
            m.splitHelloAnswer = number(option, value(), 0, kCountMax);
        } else if (option == "--logon-answer-length") {
            // 0 leaves the payload empty; the default of -1 leaves the answer uncut.
            m.logonAnswerLength = number(option, value(), 0, kCountMax);
        } else if (option == "--close-after-refusal") {
            m.closeAfterRefusal = true;
        } else if (option == "--first-answer-address") {
            m.firstAnswerAddress = value();
        } else {
            usage("unknown option " + option);
        }
    }
    // Only this machine reaches it unless an address is asked for.
    for (auto& h : handsets) {
        // Filled in after all options are read. As an initial value it would stay in the list
        // beside the addresses given with --bind, and an empty list would bind every address.
        if (h.bindAddresses.empty()) h.bindAddresses.push_back("127.0.0.1");
    }
    return handsets;
}

}  // namespace

int main(int argc, char** argv) {
    const auto configs = parse(argc, argv);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Has to come before the first simulator is made. A thread started with the signals unblocked
    // could take Ctrl-C with its default action, which ends the process without running any
    // destructor.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the handsets' threads inherit it
    // Declared outside the try block so that the handsets live until main returns.
    std::vector<std::unique_ptr<handsetsim::HandsetSimulator>> handsets;
    try {
        for (const auto& config : configs) {
            // When a later handset cannot bind its address, the return below destroys the ones
            // already running.
            handsets.push_back(std::make_unique<handsetsim::HandsetSimulator>(config));
            std::cout << "handset " << config.mac << " on " << config.ip << ", discovery port "
                      << config.discoveryPort << ", listening on";
            for (const auto& address : config.bindAddresses) std::cout << " " << address;
            // endl flushes, so a program reading the output through a pipe sees the line as soon
            // as the handset is up.
            std::cout << std::endl;
        }
    } catch (const std::exception& e) {
        std::cerr << "handset-sim: " << e.what() << "\n";
        return 1;
    }
    int received = 0;
    // Waits for SIGINT or SIGTERM. One that arrived during start-up is still pending because it
    // was blocked, and ends the wait at once.
    sigwait(&signals, &received);
    // Leaving main destroys the handsets, and each one's thread ends with it.
    return 0;
}
