#include "theme/theme_provider.h"

#include "platform/preferences_store.h"

ThemeProvider::ThemeProvider(QObject* parent) : ThemeProvider(PreferencesStore::instance(), parent) {}

ThemeProvider::ThemeProvider(PreferencesStore& store, QObject* parent) : QObject(parent), store_(store) {
    // Read before the first build so the saved theme shows from the first frame instead of
    // flashing the community theme.
    loadOverride();
}

void ThemeProvider::loadOverride() {
    if (!store_.contains(kOverrideKey)) return;
    bool ok = false;
    const int id = store_.value(kOverrideKey).toInt(&ok);
    if (ok && themeExists(id)) override_ = id;
}

const AppThemeDef& ThemeProvider::current() const {
    return themeById(override_.value_or(communityThemeId_));
}

QCoro::Task<> ThemeProvider::setOverride(std::optional<int> id) {
    override_ = id;
    if (id) {
        store_.setValue(kOverrideKey, *id);
    } else {
        store_.remove(kOverrideKey);
    }
    emit changed();
    co_return;
}

void ThemeProvider::setCommunityTheme(int id) {
    communityThemeId_ = id > 0 ? id : 1;
    emit changed();
}
