#pragma once

// Reference data that grants no disposition to any detachment, for imports that need none.
#include "app/reference/detachment_dispositions.h"

namespace tallyhorn::test {

class NoDispositions : public DetachmentDispositions {
public:
    Future<std::vector<std::string>> dispositionsForDetachment(std::string, DispositionQuery) override {
        return Future<std::vector<std::string>>::ready(std::vector<std::string>{});
    }
};

}  // namespace tallyhorn::test
