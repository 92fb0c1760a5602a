#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

#include "theme/app_theme.h"

class PreferencesStore;

// The theme in use: the user's saved choice when there is one, else the theme of the selected
// community. Notifies through changed() on every choice; listeners compare ids if they care.
class ThemeProvider : public QObject {
    Q_OBJECT
public:
    static inline const QString kOverrideKey = QStringLiteral("themeOverride");

    explicit ThemeProvider(QObject* parent = nullptr);
    explicit ThemeProvider(PreferencesStore& store, QObject* parent = nullptr);

    const AppThemeDef& current() const;
    std::optional<int> overrideId() const { return override_; }
    int communityThemeId() const { return communityThemeId_; }

    // Absent: follow the community's theme again. Notifies once the choice has been stored.
    QCoro::Task<> setOverride(std::optional<int> id);
    // The theme id of the newly selected community; 0 or below means theme 1.
    void setCommunityTheme(int id);

signals:
    void changed();

private:
    void loadOverride();

    PreferencesStore& store_;
    std::optional<int> override_;
    int communityThemeId_ = 1;
};
