#include "LineReader.h"

#include <cstdlib>
#include <stdexcept>

namespace glossor {

LineReader::~LineReader() { std::free(buffer_); }

bool LineReader::next(std::string& line) {
    const ssize_t read = ::getline(&buffer_, &capacity_, file_.get());
    if (read < 0) {
        // A file that cannot be read to its end must not pass for a whole one.
        if (std::ferror(file_.get())) throw std::runtime_error("translation file read error");
        return false;
    }
    std::size_t length = static_cast<std::size_t>(read);
    if (length > 0 && buffer_[length - 1] == '\n') {
        --length;
        if (length > 0 && buffer_[length - 1] == '\r') --length;
    }
    line.assign(buffer_, length < kMaxLine ? length : kMaxLine);
    return true;
}

}  // namespace glossor
