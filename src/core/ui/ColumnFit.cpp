#include "core/ui/ColumnFit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPointer>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace cvp {

namespace {

constexpr const char* kFitterName = "cvpColumnFitter";
constexpr const char* kFittingProperty = "cvpFittingColumns";

int Advance(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The widths of mixed text, not of one letter: digits, capitals and
// punctuation all show up in the lists.
double SampleWidth(const QFont& font) {
    static const QString sample = QStringLiteral("(Double-click to view errors) Autosave pending... 70.5 MB");
    return QFontMetricsF(font).horizontalAdvance(sample);
}

// A designed width for text in `font`: widened by how much wider the font's
// characters are than the interface font's; never narrowed.
int ScaledWidth(int width, const QFont& font) {
    const double base = SampleWidth(QApplication::font());
    const double wanted = SampleWidth(font);
    if (width <= 0 || base <= 0 || wanted <= base)
        return width;
    return static_cast<int>(std::ceil(width * wanted / base));
}

class ColumnFitter final : public QObject {
public:
    ColumnFitter(QAbstractItemView* view, std::vector<ColumnFit> columns)
        : QObject(view), view_(view), header_(ColumnHeader(view)), columns_(std::move(columns)) {
        setObjectName(QString::fromLatin1(kFitterName));
        last_.assign(columns_.size(), -1);
        if (auto* table = qobject_cast<QTableView*>(view))
            baseRow_ = table->verticalHeader()->defaultSectionSize();
        if (header_ && header_->minimumHeight() > 0 && header_->minimumHeight() == header_->maximumHeight())
            baseHeader_ = header_->minimumHeight();
        fill_ =
            static_cast<int>(std::find_if(columns_.begin(), columns_.end(), [](const ColumnFit& c) { return c.Fill; }) -
                             columns_.begin());
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        if (header_) {
            header_->installEventFilter(this);
            header_->viewport()->installEventFilter(this);
            connect(header_, &QHeaderView::sectionResized, this, [this](int section, int, int) {
                if (!Fitting() && section != fill_)
                    Fill();
            });
        }
        if (std::any_of(columns_.begin(), columns_.end(), [](const ColumnFit& c) { return c.Rows; }))
            FollowRows();
        Refit();
    }

    static ColumnFitter* Of(QAbstractItemView* view) {
        return view ? view->findChild<ColumnFitter*>(QString::fromLatin1(kFitterName), Qt::FindDirectChildrenOnly)
                    : nullptr;
    }

    int Fitted(int section) const {
        if (!header_ || section < 0 || section >= static_cast<int>(columns_.size()))
            return 0;
        const ColumnFit& c = columns_[static_cast<std::size_t>(section)];
        const QFont rows = view_->font();
        int w = c.ScaleWidth ? ScaledWidth(c.Width, rows) : c.Width;
        if (!c.Typical.isEmpty()) {
            QFont f = rows;
            if (c.Bold)
                f.setBold(true);
            const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
            for (const QString& t : c.Typical)
                w = std::max(w, Advance(f, t) + 2 * margin + c.Extra + kSlack);
        }
        if (c.Rows && view_->model() && view_->viewport()->width() > 0) {
            QFont f = rows;
            if (c.Bold)
                f.setBold(true);
            const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
            const int most = view_->viewport()->width() / 2;
            const QAbstractItemModel* m = view_->model();
            int widest = 0;
            for (int r = 0; r < std::min(m->rowCount(), kRowsMeasured) && widest < most; ++r)
                widest = std::max(widest,
                                  Advance(f, m->index(r, section).data().toString()) + 2 * margin + c.Extra + kSlack);
            w = std::max(w, std::min(widest, most));
        }
        return std::max(w, CaptionWidth(section));
    }

    void Refit() {
        if (!header_)
            return;
        FitHeights();
        Resizing([this] {
            for (int s = 0; s < static_cast<int>(columns_.size()) && s < header_->count(); ++s) {
                if (header_->isSectionHidden(s) || s == fill_)
                    continue;
                const int now = header_->sectionSize(s);
                if (!AtDefault(s, now))
                    continue;  // the user's
                const int fitted = Fitted(s);
                if (fitted <= 0)
                    continue;
                last_[static_cast<std::size_t>(s)] = fitted;
                if (now != fitted)
                    header_->resizeSection(s, fitted);
            }
        });
        Fill();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            Refit();
        else if (event->type() == QEvent::Resize && view_ && watched == view_->viewport()) {
            Fill();
            if (refit_)
                refit_->start();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kSlack = 2;
    static constexpr int kReadableLetters = 25;
    static constexpr int kRowsMeasured = 500;

    // A column that fits its rows' texts follows the rows: once after a
    // burst of changes, and when the view's width changes its limit.
    void FollowRows() {
        refit_ = new QTimer(this);
        refit_->setSingleShot(true);
        refit_->setInterval(50);
        connect(refit_, &QTimer::timeout, this, [this] { Refit(); });
        QAbstractItemModel* m = view_->model();
        if (!m)
            return;
        auto later = [timer = refit_] { timer->start(); };
        connect(m, &QAbstractItemModel::modelReset, refit_, later);
        connect(m, &QAbstractItemModel::layoutChanged, refit_, later);
        connect(m, &QAbstractItemModel::rowsInserted, refit_, later);
        connect(m, &QAbstractItemModel::dataChanged, refit_, later);
    }

    bool Fitting() const { return header_ && header_->property(kFittingProperty).toBool(); }

    // Whether a section's width is its design (or the header's least width
    // that a narrow design was raised to) or the last fit.
    bool AtDefault(int section, int now) const {
        const int designed = columns_[static_cast<std::size_t>(section)].Width;
        if (now == last_[static_cast<std::size_t>(section)])
            return true;
        return designed > 0 && (now == designed || (now > designed && now == header_->minimumSectionSize()));
    }

    template <class F>
    void Resizing(F&& f) {
        const bool was = Fitting();
        header_->setProperty(kFittingProperty, true);
        f();
        header_->setProperty(kFittingProperty, was);
    }

    // The width the section's caption needs (0: none).
    int CaptionWidth(int section) const {
        const QString caption =
            header_->model() ? header_->model()->headerData(section, header_->orientation()).toString() : QString();
        if (caption.isEmpty())
            return 0;
        // The header draws with its viewport's font and elides by its own.
        const int text = std::max(Advance(header_->font(), caption), Advance(header_->viewport()->font(), caption));
        const int margin = header_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header_);
        int need = text + 2 * margin + kSlack;
        // Room for the sort mark, which any sortable column may get.
        if (header_->sectionsClickable() || header_->isSortIndicatorShown())
            need += HeaderHeight() / 2 + 2 * margin;
        return need;
    }

    // The narrowest the Fill column gives way to for the columns that ask
    // to be seen: its caption whole, and a readable stretch of its text,
    // about 25 characters at the list's font; the columns that do not fit
    // beside that are scrolled to.
    int LeastFill() const {
        QFont f = view_->font();
        if (columns_[static_cast<std::size_t>(fill_)].Bold)
            f.setBold(true);
        return std::max(CaptionWidth(fill_), kReadableLetters * QFontMetrics(f).averageCharWidth());
    }

    int HeaderHeight() const {
        const int margin = header_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header_);
        const int text =
            std::max(QFontMetrics(header_->font()).height(), QFontMetrics(header_->viewport()->font()).height());
        return std::max({baseHeader_, header_->height(), text + 2 * margin});
    }

    // The rows and the header grow with the font, never below their design.
    void FitHeights() {
        const QFontMetrics rows(view_->font());
        if (auto* table = qobject_cast<QTableView*>(view_.data())) {
            const int row = std::max(baseRow_, rows.height() + 4);
            if (table->verticalHeader()->defaultSectionSize() != row)
                table->verticalHeader()->setDefaultSectionSize(row);
        }
        if (baseHeader_ > 0) {
            const int margin = header_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header_);
            const int text =
                std::max(QFontMetrics(header_->font()).height(), QFontMetrics(header_->viewport()->font()).height());
            const int height = std::max(baseHeader_, text + 2 * margin);
            if (header_->height() != height || header_->minimumHeight() != height)
                header_->setFixedHeight(height);
        }
    }

    // The long text's column takes the room the others leave, while it has
    // its default width.
    void Fill() {
        if (!header_ || fill_ >= static_cast<int>(columns_.size()) || fill_ >= header_->count() ||
            header_->isSectionHidden(fill_) || header_->stretchLastSection() || Fitting())
            return;
        const int now = header_->sectionSize(fill_);
        if (!AtDefault(fill_, now))
            return;  // the user's
        const int room = view_->viewport()->width();
        const int least = LeastFill();
        // The columns that ask to be seen come into view whole, in their
        // order, as many as the Fill column at its least leaves room for;
        // it keeps the rest.
        int others = 0, seen = -1, upTo = 0;
        for (int v = 0; v < header_->count(); ++v) {
            const int s = header_->logicalIndex(v);
            if (s == fill_ || header_->isSectionHidden(s))
                continue;
            upTo += header_->sectionSize(s);
            if (s < static_cast<int>(columns_.size()) && columns_[static_cast<std::size_t>(s)].InView &&
                room - upTo >= least)
                seen = upTo;
        }
        others = upTo;
        int width = Fitted(fill_);
        if (seen >= 0)
            width = std::min(width, room - seen);
        width = std::max(width, room - others);
        last_[static_cast<std::size_t>(fill_)] = width;
        if (width != now)
            Resizing([&] { header_->resizeSection(fill_, width); });
    }

    QPointer<QAbstractItemView> view_;
    QHeaderView* header_;
    std::vector<ColumnFit> columns_;
    std::vector<int> last_;
    int baseRow_ = 0;
    int baseHeader_ = 0;
    int fill_ = 0;
    QTimer* refit_ = nullptr;
};

}  // namespace

QHeaderView* ColumnHeader(QAbstractItemView* view) {
    if (auto* t = qobject_cast<QTreeView*>(view))
        return t->header();
    if (auto* t = qobject_cast<QTableView*>(view))
        return t->horizontalHeader();
    return nullptr;
}

void FitColumns(QAbstractItemView* view, std::vector<ColumnFit> columns) {
    if (!view)
        return;
    delete ColumnFitter::Of(view);
    new ColumnFitter(view, std::move(columns));
}

void RefitColumns(QAbstractItemView* view) {
    if (ColumnFitter* f = ColumnFitter::Of(view))
        f->Refit();
}

bool FittingColumns(const QHeaderView* header) { return header && header->property(kFittingProperty).toBool(); }

int FittedColumnWidth(QAbstractItemView* view, int section) {
    const ColumnFitter* f = ColumnFitter::Of(view);
    return f ? f->Fitted(section) : 0;
}

QStringList TypicalDates(const std::function<QString(TDateTime)>& format) {
    QStringList out;
    for (int month = 1; month <= 12; ++month)
        out << format(EncodeDateTime({2026, month, 28, 23, 58, 58}));
    return out;
}

}  // namespace cvp
