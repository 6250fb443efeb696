/*
 * Builds the message text in two serializer calls: the first measures, the second writes.
 */
#include "framework/exception.h"

#include <taimetadata.h>

#include <vector>

namespace tai {

Exception::Exception(tai_status_t status) : m_status(status) {
    tai_serialize_option_t option{};
    option.human = true;
    option.valueonly = false;
    option.json = false;
    int n = tai_serialize_status(nullptr, 0, status, &option);
    // On failure the message stays empty; the status is kept.
    if (n < 0) {
        return;
    }
    // n = 5 gives 6 bytes, the last for the terminator.
    std::vector<char> text(static_cast<size_t>(n) + 1, '\0');
    tai_serialize_status(text.data(), text.size(), status, &option);
    text.back() = '\0';
    m_message = text.data();
}

}  // namespace tai
