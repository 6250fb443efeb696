// The exception that carries a TAI status out of constructors and deep
// calls; the platform and the exported entry points turn it back into the
// status they return.
#pragma once

#include <tai.h>

#include <exception>
#include <string>

namespace tai {

class Exception : public std::exception {
public:
    // The message is the metadata library's name for the status.
    explicit Exception(tai_status_t status);

    tai_status_t status() const noexcept { return m_status; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    tai_status_t m_status;
    std::string m_message;
};

}  // namespace tai
