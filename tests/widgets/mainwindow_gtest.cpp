#include "app/EPGController.h"
#include "base/Clock.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "device/SoftwareRecorder.h"
#include "device/USBFunctions.h"
#include "guide/TGDFile.h"
#include "support/AppFixture.h"
#include "ui/KeywordController.h"
#include "widgets/FadingWindow.h"
#include "widgets/IntroWindow.h"
#include "widgets/KeywordRuleModel.h"
#include "widgets/MainWindow.h"
#include "widgets/PreferencesDialog.h"
#include "widgets/ProgrammeView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace
{

class RecordingScheduler : public AutoRunScheduler
{
public:
    void setAutoRun(bool on) override { calls.push_back(on); }
    std::vector<bool> calls;
};

TEST(MainWindow, PreferencesShowTheStoredChoiceAndApplyAutoRunOnClose)
{
    TempHome home;
    Settings::registerDefaults();
    MainWindow window;
    RecordingScheduler scheduler;
    window.controller()->setScheduler(&scheduler);
    window.show();
    Settings::setValue("FTP URL", "ftp://me:s%40cret@nas:21/epg/");

    window.openPrefsSheet();
    PreferencesDialog *prefs = window.prefsWindow();
    // The password is shown masked, apart from the URL, and edited there.
    auto *ftpUrl = prefs->findChild<QLineEdit *>("FTP URL");
    auto *password = prefs->findChild<QLineEdit *>("ftpPassword");
    ASSERT_TRUE(ftpUrl && password);
    EXPECT_EQ(ftpUrl->text(), "ftp://me@nas:21/epg/");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), "s@cret");
    password->setText("new:pw");
    Q_EMIT password->textEdited(password->text());
    EXPECT_EQ(Settings::string("FTP URL"), "ftp://me:new%3Apw@nas:21/epg/");
    EXPECT_TRUE(prefs->isVisible());
    EXPECT_EQ(prefs->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(prefs->usbRadioButton()->isChecked());

    // Every control is in force at once.
    prefs->findChild<QRadioButton *>("ftpRadioButton")->setChecked(true);
    EXPECT_EQ(Settings::string("connectionMethod"), "FTP");
    prefs->findChild<QComboBox *>("location")->setCurrentText("Central Coast");
    EXPECT_EQ(Settings::string("location"), "Central Coast");
    prefs->findChild<QCheckBox *>("autoRun")->setChecked(true);
    EXPECT_TRUE(Settings::boolean("autoRun"));

    prefs->closePrefsSheet();
    EXPECT_FALSE(prefs->isVisible());
    EXPECT_EQ(scheduler.calls, std::vector<bool> { true });
    EXPECT_EQ(prefs->result(), 1);

    // Reopening shows what was stored; the FTP choice is not the USB one.
    window.openPrefsSheet();
    EXPECT_FALSE(prefs->usbRadioButton()->isChecked());
    prefs->findChild<QCheckBox *>("autoRun")->setChecked(false);
    prefs->reject();
    EXPECT_EQ(scheduler.calls, (std::vector<bool> { true, false }));
}

TEST(MainWindow, CloseFadeEndsOnTheSeventhTickAndTheIntroFadesAwayMeanwhile)
{
    TempHome home;
    MainWindow window;
    window.show();
    window.awakeFromNib();
    EXPECT_TRUE(window.introWindow()->isVisible());

    window.close(); // starts the fade instead of closing
    EXPECT_TRUE(window.closeFader()->isRunning());
    for (int tick = 1; tick <= 6; ++tick) {
        window.closeFader()->tick();
        ASSERT_TRUE(window.isVisible()) << tick;
    }
    window.closeFader()->tick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.closeFader()->isRunning());
    // The intro fade ran on by itself, in about half a second.
    EXPECT_TRUE(window.introFader()->isRunning());
    processFor(1500);
    EXPECT_FALSE(window.introWindow()->isVisible());
    EXPECT_FALSE(window.introFader()->isRunning());
    EXPECT_EQ(window.introFader()->ticks(), 7);
}

// The size and the splitter positions of the last run come back; a first run gets the
// room of a 1280x800 screen.
// Shrunk as far as it goes, the window still shows five lines of the StatusLog.
TEST(MainWindow, TheStatusLogShowsFiveLinesAtTheSmallestSize)
{
    TempHome home;
    MainWindow window;
    window.show();
    window.resize(1, 1);
    QApplication::processEvents();
    auto *log = window.findChild<QPlainTextEdit *>("logField");
    ASSERT_TRUE(log);
    EXPECT_GE(log->viewport()->height(), 5 * log->fontMetrics().lineSpacing());
}

TEST(MainWindow, RemembersItsSizeAndSplitters)
{
    TempHome home;
    QList<int> split;
    {
        MainWindow window;
        EXPECT_EQ(window.size(), QSize(1280, 800).boundedTo(window.screen()->availableSize()));
        window.show();
        window.resize(1200, 700);
        auto *main = window.findChild<QSplitter *>("mainSplitter");
        main->setSizes({ 400, 680 });
        split = main->sizes();
        window.close();
        while (window.closeFader()->isRunning())
            window.closeFader()->tick();
    }
    MainWindow again;
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.size(), QSize(1200, 700));
    EXPECT_EQ(again.findChild<QSplitter *>("mainSplitter")->sizes(), split);
}

// A day file of tests/data as today's, listed and reloaded in the shown window; answers its
// path, or nothing when that failed.
QString showAsToday(MainWindow &window, const char *fixture)
{
    QDir().mkpath(Paths::outputFolder());
    const QString path = Paths::outputFolder() + "/" + Clock::today().toString("yyyyMMdd") + ".tgd";
    if (!QFile::copy(QStringLiteral(PALLARO_TEST_DATA "/") + fixture, path))
        return {};
    window.show();
    window.controller()->loadExistingTGDs(Clock::today());
    if (!window.keywordController()->runReloadCycle(QString()))
        return {};
    QApplication::processEvents();
    return path;
}

TEST(MainWindow, EditingARuleInTheKeywordsTableMarksItsProgrammes)
{
    TempHome home;
    Settings::registerDefaults();
    MainWindow window;
    const QString path = showAsToday(window, "keywords/20070312.tgd");
    ASSERT_FALSE(path.isEmpty());
    const QString day = QFileInfo(path).baseName();
    KeywordController *kwc = window.keywordController();

    window.modeController().selectTab("Keywords");
    auto *add = window.findChild<QPushButton *>("addRuleButton");
    ASSERT_TRUE(add);
    add->click();
    add->click();
    KeywordRuleModel *model = window.ruleModel();
    ASSERT_EQ(model->rowCount(), 2);

    const int keywords = int(KeywordRuleModel::columnKeys().indexOf("Keywords"));
    const int autoRecord = int(KeywordRuleModel::columnKeys().indexOf("autoRecord"));
    ASSERT_TRUE(model->setData(
        model->index(0, keywords), QStringList { "Rage", "", "Music" }, Qt::EditRole));
    ASSERT_TRUE(model->setData(model->index(0, autoRecord), Qt::Checked, Qt::CheckStateRole));
    QApplication::processEvents();
    EXPECT_EQ(model->data(model->index(0, keywords), Qt::DisplayRole), "Rage, Music");
    const KeywordRulePtr rule = kwc->giveSeqs().front();
    EXPECT_EQ(rule->keywords, QStringList({ "Rage", "", "Music" }));
    ASSERT_TRUE(rule->matches && !rule->matches->empty());

    // The matches are shown on the page and carry the mark.
    auto *matches = window.findChild<QTableView *>("ruleMatches");
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->model()->rowCount(), int(rule->matches->size()));
    for (int row = 0; row < matches->model()->rowCount(); ++row) {
        EXPECT_EQ(matches->model()->index(row, 0).data(Qt::CheckStateRole), Qt::Checked);
        EXPECT_EQ(matches->model()
                      ->index(row, int(ProgrammeModel::columnKeys().indexOf("title")))
                      .data()
                      .toString(),
            "Rage");
    }

    // Back on the programme page, the table shows the chosen day, not the rule's matches.
    window.modeController().selectTab("TGDs");
    QApplication::processEvents();
    ASSERT_EQ(window.dayListView()->selectionModel()->selectedRows().size(), 1);
    const int dayCount = int(window.programmeTable()->getFileData().size());
    ASSERT_GT(dayCount, int(rule->matches->size()));
    window.modeController().selectTab("Keywords");
    model->setData(model->index(0, keywords), QStringList { "Rage", "", "Music" }, Qt::EditRole);
    QApplication::processEvents();
    EXPECT_EQ(window.programmeTable()->getFileData().size(), rule->matches->size());
    window.modeController().selectTab("TGDs");
    QApplication::processEvents();
    EXPECT_EQ(int(window.programmeTable()->getFileData().size()), dayCount);
    window.modeController().selectTab("Keywords");

    // Dragging the rule below the blank one moves it and selects it.
    auto *rules = window.findChild<QTableView *>("ruleTable");
    std::unique_ptr<QMimeData> drag(model->mimeData({ model->index(0, 0), model->index(0, 1) }));
    ASSERT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, {}));
    ASSERT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, 2, 0, {}));
    QApplication::processEvents();
    EXPECT_EQ(kwc->giveSeqs().at(1)->keywords, QStringList({ "Rage", "", "Music" }));
    EXPECT_TRUE(kwc->giveSeqs().at(0)->keywords.isEmpty());
    ASSERT_EQ(rules->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(rules->selectionModel()->selectedRows().front().row(), 1);

    // Leaving writes the marks into the day file.
    window.controller()->applicationWillTerminate();
    int marked = 0;
    for (const TGDEntryPtr &e : TGDFile::parse(readFile(path), day)) {
        const bool isMatch = e->title == "Rage" && e->subAndCat.contains("Music");
        EXPECT_EQ(e->recordStatus != "N", isMatch) << e->title.toStdString();
        marked += isMatch;
    }
    EXPECT_GT(marked, 0);
}

// Quitting without closing the window (a session ending) destroys it with an editor open,
// whose commit on losing focus must still find the rule table, and reach the rule.
TEST(MainWindow, AnEditorOpenWhenTheWindowIsDestroyedCommitsIntoTheLiveTable)
{
    TempHome home;
    Settings::registerDefaults();
    QDir().mkpath(Paths::outputFolder());
    auto window = std::make_unique<MainWindow>();
    window->show();
    window->modeController().selectTab("Keywords");
    window->findChild<QPushButton *>("addRuleButton")->click();
    QApplication::processEvents();
    const KeywordRulePtr rule = window->keywordController()->giveSeqs().front();
    auto *rules = window->findChild<QTableView *>("ruleTable");
    const QModelIndex padStart
        = window->ruleModel()->index(0, int(KeywordRuleModel::columnKeys().indexOf("padStart")));
    rules->setFocus();
    rules->setCurrentIndex(padStart);
    rules->edit(padStart);
    QApplication::processEvents();
    auto *editor = qobject_cast<QSpinBox *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    editor->setValue(17);
    window.reset();
    EXPECT_EQ(rule->padStart, 17);
}

// The editor beside the rule table: each change narrows the selected rule at once, and
// the programme table follows.
TEST(MainWindow, EachFilterChangeNarrowsTheSelectedRuleAndItsShownMatches)
{
    TempHome home;
    Settings::registerDefaults();
    MainWindow window;
    // A Saturday of the regional week.
    ASSERT_FALSE(showAsToday(window, "rules/20260404.tgd").isEmpty());
    KeywordController *kwc = window.keywordController();

    window.modeController().selectTab("Keywords");
    window.findChild<QPushButton *>("addRuleButton")->click();
    KeywordRuleModel *model = window.ruleModel();
    const int keywords = int(KeywordRuleModel::columnKeys().indexOf("Keywords"));
    ASSERT_TRUE(model->setData(model->index(0, keywords), QStringList { "News" }, Qt::EditRole));
    QApplication::processEvents();
    const KeywordRulePtr rule = kwc->giveSeqs().front();

    auto *editor = window.findChild<QWidget *>("ruleFilterEditor");
    auto *channels = window.findChild<QListWidget *>("ruleChannels");
    auto *sunday = window.findChild<QToolButton *>("ruleDay7");
    auto *afterOn = window.findChild<QCheckBox *>("ruleAfterOn");
    auto *after = window.findChild<QTimeEdit *>("ruleStartAfter");
    auto *min = window.findChild<QSpinBox *>("ruleMinDuration");
    auto *skip = window.findChild<QCheckBox *>("ruleSkipRepeats");
    auto *matches = window.findChild<QTableView *>("ruleMatches");
    auto *rules = window.findChild<QTableView *>("ruleTable");
    ASSERT_TRUE(
        editor && channels && sunday && afterOn && after && min && skip && matches && rules);

    // Nothing to edit until one rule is chosen; a new rule is chosen as it comes.
    EXPECT_TRUE(channels->isEnabled());
    rules->clearSelection();
    EXPECT_FALSE(channels->isEnabled());
    rules->selectRow(0);
    QApplication::processEvents();
    ASSERT_TRUE(channels->isEnabled());
    // The guide's seven channels, by key, with their shown names.
    ASSERT_EQ(channels->count(), 7);
    EXPECT_EQ(channels->item(0)->text(), "ABC (2)");

    const auto shown = [&] { return matches->model()->rowCount(); };
    const auto check = [&](const char *what, const std::function<bool(const TGDEntry &)> &keep) {
        QApplication::processEvents();
        SCOPED_TRACE(what);
        ASSERT_TRUE(rule->matches);
        EXPECT_FALSE(rule->matches->empty());
        for (const TGDEntryPtr &e : *rule->matches)
            EXPECT_TRUE(keep(*e)) << e->channel.toStdString() << " " << e->rawStart.toStdString();
        EXPECT_EQ(shown(), int(rule->matches->size()));
    };
    const size_t all = rule->matches->size();

    channels->item(0)->setCheckState(Qt::Checked);
    check("ABC", [](const TGDEntry &e) { return e.channel == "2"; });
    EXPECT_EQ(rule->filters.value("Channels").toList(), QVariantList { "ABC" });

    sunday->click();
    QApplication::processEvents();
    EXPECT_EQ(rule->numberMatches, 0);
    EXPECT_EQ(shown(), 0);
    sunday->click();

    afterOn->click();
    after->setTime(QTime(18, 0));
    check("evening", [](const TGDEntry &e) { return e.channel == "2" && e.startTime >= "18:00"; });

    min->setValue(55);
    check("an hour", [](const TGDEntry &e) {
        return e.channel == "2" && e.startTime >= "18:00" && e.duration >= 55;
    });
    skip->click();
    QApplication::processEvents();
    EXPECT_EQ(rule->filters.value("SkipRepeats"), QVariant(true));
    const int filters = int(KeywordRuleModel::columnKeys().indexOf("Filters"));
    EXPECT_EQ(model->index(0, filters).data().toString(),
        QString::fromUtf8("ABC \u00b7 18:00\u2013 \u00b7 55\u2013 min \u00b7 first showings"));

    // Back to any channel, any time: every match again, and the keys gone from the rule.
    channels->item(0)->setCheckState(Qt::Unchecked);
    afterOn->click();
    min->setValue(0);
    skip->click();
    QApplication::processEvents();
    EXPECT_EQ(rule->matches->size(), all);
    EXPECT_TRUE(rule->filters.isEmpty());

    rules->clearSelection();
    QApplication::processEvents();
    EXPECT_FALSE(channels->isEnabled());
}

} // namespace

namespace
{

// While an upload runs, the Upload button reads "Stop" and stops it between files, and the
// Fetch button waits; the window goes on answering meanwhile.
TEST(MainWindow, TheUploadButtonReadsStopWhileAnUploadRuns)
{
    TempHome home;
    QTemporaryDir disk;
    MainWindow window;
    window.show();
    window.awakeFromNib();
    for (int d = 1; d <= 3; ++d)
        ASSERT_TRUE(writeFile(
            Paths::outputFolder() + "/" + Clock::today().addDays(d).toString("yyyyMMdd") + ".tgd",
            QByteArray("7\t2026-12-06 18:00\t30\tNews\t\t\tG\tN\r\n").repeated(500)));
    const std::shared_ptr<SoftwareRecorder> recorder = SoftwareRecorder::replaceBus(disk.path());
    recorder->faults().slowAnswerMs = 50;
    bool ended = false;
    QObject::connect(window.controller(), &EPGController::uploadFinished, [&] { ended = true; });

    window.uploadButton()->click();
    EXPECT_EQ(window.uploadButton()->text(), "Stop");
    EXPECT_TRUE(window.uploadButton()->isEnabled());
    QAction *menuItem = window.findChild<QAction *>("uploadAction");
    ASSERT_TRUE(menuItem);
    EXPECT_EQ(menuItem->text(), "&Stop Upload");
    EXPECT_FALSE(window.fetchButton()->isEnabled());
    processFor(100);
    EXPECT_FALSE(ended);
    EXPECT_EQ(window.uploadButton()->text(), "Stop");

    menuItem->trigger(); // the menu item stops it as the button does
    for (int waited = 0; !ended && waited < 30000; waited += 50)
        processFor(50);
    ASSERT_TRUE(ended);
    EXPECT_EQ(window.uploadButton()->text(), "Upload");
    EXPECT_EQ(menuItem->text(), "&Upload Guide");
    EXPECT_TRUE(window.uploadButton()->isEnabled());
    EXPECT_TRUE(window.fetchButton()->isEnabled());
    EXPECT_TRUE(window.logField()->toPlainText().contains(
        QRegularExpression("Upload stopped: [12] day files? (was|were) not sent\\.")))
        << window.logField()->toPlainText().toStdString();
    USBFunctions::setTransportFactory({});
}

} // namespace
