#include "Views/Settings/Cameras/CamerasTab.h"

#include "Views/Kit/KitButton.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/MenuPresenter.h"
#include "Views/Kit/ScrollPage.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/CameraSidebarRow.h"
#include "Views/Settings/Cameras/CameraThumbnail.h"
#include "Views/Settings/QtSettingsDialogs.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int sidebarWidth = 206;
}

CamerasTab::CamerasTab(Environment environment, MenuRunner& menus, SettingsDialogs* dialogs, QWidget* parent)
    : QWidget(parent)
    , m_env(std::move(environment))
    , m_model(m_env.model)
    , m_menus(menus)
    , m_dialogs(dialogs)
{
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* sidebar = new QWidget;
    sidebar->setFixedWidth(sidebarWidth);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    auto* scroll = new QScrollArea;
    m_rowList = ScrollPage::column(*scroll, {8, 10, 8, 10}, 2);
    // The rows go in above the stretch as the cameras come, each taking its
    // Tab stop in turn (see `refresh`).
    m_rowList->addStretch(1);
    scroll->setWidget(m_rowList->parentWidget());
    sidebarLayout->addWidget(scroll, 1);
    m_addButton = KitButton::link(QStringLiteral("Kamera hinzufügen …"), Tokens::accText, 12);
    connect(m_addButton, &QAbstractButton::clicked, this, &CamerasTab::openAddMenu);
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(16, 10, 16, 10);
    addRow->addWidget(m_addButton);
    addRow->addStretch(1);
    sidebarLayout->addLayout(addRow);
    page->addWidget(sidebar);
    page->addSpacing(1); // the separator, painted

    auto* detailArea = new QWidget;
    m_detailHolder = new QVBoxLayout(detailArea);
    m_detailHolder->setContentsMargins(0, 0, 0, 0);
    m_empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    m_emptyText = new KitLabel(CamerasTabModel::emptyText, 13, Tokens::muted);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_emptyButton = KitButton::field(m_model.emptyStateButtonTitle(), 12, 3, 10);
    connect(m_emptyButton, &QAbstractButton::clicked, this, [this] { m_model.pressEmptyStateButton(); });
    emptyLayout->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_detailHolder->addWidget(m_empty);
    page->addWidget(detailArea, 1);

    connect(&m_model, &CamerasTabModel::changed, this, &CamerasTab::refresh);
    m_model.ensureSelection();
    refresh();
}

CamerasTab::~CamerasTab() = default;

SettingsDialogs& CamerasTab::dialogs()
{
    if (m_dialogs != nullptr) {
        return *m_dialogs;
    }
    if (!m_ownDialogs) {
        m_ownDialogs = std::make_unique<QtSettingsDialogs>(this);
    }
    return *m_ownDialogs;
}

void CamerasTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.appeared();
}

void CamerasTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, sidebarWidth, height()), ThemeResolver::color(Tokens::side, this));
    painter.fillRect(QRect(sidebarWidth, 0, 1, height()), ThemeResolver::color(Tokens::border, this));
}

void CamerasTab::openAddMenu()
{
    const QStringList titles = m_model.addMenuTitles();
    MenuPresenter::popUp(m_menus, titles, std::nullopt, m_addButton, [this, titles](int index) {
        if (index >= 0 && index < titles.size()) {
            m_model.chooseAddMenuItem(titles[index]);
        }
    });
}

void CamerasTab::refresh()
{
    const auto& entries = m_model.entries();
    while (m_rows.size() > entries.size()) {
        delete m_rows.takeLast();
    }
    while (m_rows.size() < entries.size()) {
        auto* row = new CameraSidebarRow;
        const int index = static_cast<int>(m_rows.size());
        connect(row, &QAbstractButton::clicked, this, [this, index] {
            const auto& all = m_model.entries();
            if (index < all.size()) {
                m_model.select(all[index].entryId);
            }
        });
        m_rowList->insertWidget(index, row);
        m_rows.append(row);
    }
    // Tab goes down the sidebar as it reads: the rows, then "Kamera
    // hinzufügen …" at its foot (built before the rows, it would come
    // first).
    for (qsizetype i = 1; i < m_rows.size(); ++i) {
        QWidget::setTabOrder(m_rows[i - 1], m_rows[i]);
    }
    if (!m_rows.isEmpty()) {
        QWidget::setTabOrder(m_rows.last(), m_addButton);
    }
    const auto selected = m_model.selectedEntry();
    for (int i = 0; i < entries.size(); ++i) {
        m_rows[i]->show(entries[i].displayName(), m_model.stateText(entries[i]), selected == entries[i].entryId);
        loadPicture(*m_rows[i], entries[i].protectCameraId.value_or(QString()));
    }
    m_emptyButton->setText(m_model.emptyStateButtonTitle());
    rebuildDetail();
}

void CamerasTab::loadPicture(CameraSidebarRow& row, const QString& cameraId)
{
    CameraThumbnail* thumbnail = row.thumbnail();
    // Once per camera: a row keeps its picture while its camera stays.
    if (thumbnail->cameraId() == cameraId) {
        return;
    }
    thumbnail->setCameraId(cameraId);
    if (cameraId.isEmpty() || !m_env.services.snapshot) {
        return;
    }
    // The answer comes only while the thumbnail exists, its context.
    m_env.services.snapshot(cameraId, thumbnail, [thumbnail, cameraId](std::optional<QImage> picture) {
        // A failed picture leaves the stripes.
        if (picture && thumbnail->cameraId() == cameraId) {
            thumbnail->setPicture(*picture);
        }
    });
}

void CamerasTab::rebuildDetail()
{
    auto selected = m_model.selectedEntry();
    if (selected && !m_model.entry(*selected)) {
        selected.reset();
    }
    if (selected == m_detailFor && (m_detail != nullptr) == selected.has_value()) {
        return;
    }
    m_detailFor = selected;
    if (m_detail) {
        // Deleted later: the removal that got us here may run in its click.
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    m_empty->setVisible(!selected);
    if (selected) {
        m_detail = new CameraDetailPage(m_model, *selected, m_env.services, dialogs(), m_menus);
        m_detailHolder->addWidget(m_detail);
    }
}
