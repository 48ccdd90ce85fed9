#include "app/reference/detachment_dispositions.h"

#include "core/structure/detachment_reference.h"
#include "core/structure/detachments.h"

#include <exception>

namespace tallyhorn {

Future<std::vector<std::string>> DetachmentDispositions::dispositionsForDetachment(std::string detachmentName) {
    const std::shared_ptr<DetachmentReferenceProvider> reference = activeReferenceProvider();
    if (!reference) return Future<std::vector<std::string>>::ready({});
    try {
        return Future<std::vector<std::string>>::ready(detachment_utils::dispositionsForDetachment(detachmentName, *reference));
    } catch (...) {
        // A reference whose cache is missing throws; callers see a failed answer, not a crash.
        return Future<std::vector<std::string>>::failed(std::current_exception());
    }
}

}  // namespace tallyhorn
