#pragma once

namespace tallyhorn {

class PreferenceStore;

// Where the running application reads and writes its settings (the controller's store). Services
// that follow a setting read it there.
class PreferenceSource {
public:
    virtual PreferenceStore& preferences() const = 0;

protected:
    ~PreferenceSource() = default;
};

}  // namespace tallyhorn
