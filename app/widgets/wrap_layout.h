/*
 * A layout whose height depends on its width: the height query and the placement share the private
 * walk, which moves items only when told to apply.
 */
#pragma once

#include <QLayout>
#include <QList>

// Items left to right, wrapping to a new line when the width runs out.
class WrapLayout : public QLayout {
public:
    WrapLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    // An index out of range gives null, which ends Qt's own walk over a layout.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run on a rectangle of zero height: only the width decides where lines break.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
    int hSpacing_;
    int vSpacing_;
};
