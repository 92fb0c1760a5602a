#pragma once

// Desktop notifications, one per process. The live-monitoring work fills it in.
class NotificationService {
public:
    static NotificationService& instance() {
        static NotificationService service;
        return service;
    }
    void init() { initialised_ = true; }
    bool initialised() const { return initialised_; }

private:
    bool initialised_ = false;
};
