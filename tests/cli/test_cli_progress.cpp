// quibel-keydb's rebuild progress on standard error: plain lines for a file or
// pipe, a redrawn bar for a terminal.
#include "cli/StderrErrorReporter.h"
#include "cli/StderrProgress.h"

#include <gmock/gmock.h>

#include <sstream>

using qdb::cli::CutToWidth;
using qdb::cli::StderrProgress;
using testing::HasSubstr;
using testing::Not;

namespace {

// What the run shows: a title, status lines, progress values, a final empty line.
void playRun(StderrProgress& progress) {
    progress.setTitle("Processando Primary Keys do sistema Vendas");
    progress.setMessage("Conectando com o VADIDIZU.MDB ...");
    progress.setProgress(3);
    progress.setMessage("Obtendo Primary Keys da Tabela clientes");
    progress.setProgress(55);
    progress.processEvents();
    progress.setMessage("");
    progress.setProgress(100);
}

} // namespace

TEST(CliProgress, PlainLinesOnePerTitleAndMessage) {
    std::ostringstream err, out;
    {
        StderrProgress progress(err, out, false);
        playRun(progress);
        progress.showSuccess("Atualização efetuada!");
    }
    EXPECT_EQ(err.str(), "Processando Primary Keys do sistema Vendas\n"
                         "[  0%] Conectando com o VADIDIZU.MDB ...\n"
                         "[  3%] Obtendo Primary Keys da Tabela clientes\n");
    EXPECT_EQ(out.str(), "Atualização efetuada!\n");
}

// Thousands of tables on a pipe: one step's line per whole percent, the
// messages without a step always; a terminal still redraws every step.
TEST(CliProgress, PlainLinesOncePerWholePercentOfSteps) {
    struct Step {
        int progress; // -1: a message alone
        const char* message;
    };
    const Step steps[] = {
        {6, "Criando a tabela VENDASPK"},          {10, "Obtendo Primary Keys da Tabela t1"},
        {10, "Obtendo Primary Keys da Tabela t2"}, {-1, "Aguardando o VADIDIZU.MDB"},
        {10, "Obtendo Primary Keys da Tabela t3"}, {11, "Obtendo Primary Keys da Tabela t4"},
        {11, "Obtendo Primary Keys da Tabela t5"}, {-1, "Aguardando o VADIDIZU.MDB"},
    };
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        std::ostringstream err, out;
        StderrProgress progress(err, out, terminal, 100);
        for (const Step& step : steps) {
            if (step.progress >= 0)
                progress.setProgress(step.progress);
            progress.setMessage(step.message);
        }
        progress.finish();
        if (!terminal) {
            EXPECT_EQ(err.str(), "[  6%] Criando a tabela VENDASPK\n"
                                 "[ 10%] Obtendo Primary Keys da Tabela t1\n"
                                 "[ 10%] Aguardando o VADIDIZU.MDB\n"
                                 "[ 11%] Obtendo Primary Keys da Tabela t4\n"
                                 "[ 11%] Aguardando o VADIDIZU.MDB\n");
            continue;
        }
        for (const char* table : {"t1", "t2", "t3", "t4", "t5"})
            EXPECT_THAT(err.str(),
                        HasSubstr(std::string("Obtendo Primary Keys da Tabela ") + table));
    }
}

TEST(CliProgress, TerminalBarIsRedrawnInPlaceAndEndsItsLine) {
    std::ostringstream err, out;
    StderrProgress progress(err, out, true, 100);
    playRun(progress);
    progress.finish();
    const std::string text = err.str();
    EXPECT_THAT(text, HasSubstr("Processando Primary Keys do sistema Vendas\n"));
    // 55% of a 30-character bar, redrawn over the same line.
    EXPECT_THAT(text, HasSubstr("\r\033[K[" + std::string(16, '#') + std::string(14, '.') +
                                "]  55% Obtendo Primary Keys da Tabela clientes"));
    EXPECT_THAT(text, HasSubstr("\r\033[K[" + std::string(30, '#') + "] 100%"));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.find("Vendas") + 6)
        << "only the title and the end break the line";
    EXPECT_TRUE(out.str().empty());
}

// A notice mid-run: a line of its own, in both modes; on a terminal the bar
// is cleared first and drawn again below it.
TEST(CliProgress, NoticeTakesALineOfItsOwnAboveTheBar) {
    const std::string notice = "A tabela clientes foi encontrada em mais de um lugar: a, b";
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        std::ostringstream err, out;
        StderrProgress progress(err, out, terminal, 100);
        progress.setMessage("Criando a tabela VENDASPK");
        progress.setProgress(10);
        progress.showNotice(notice);
        progress.finish();
        const std::string bar = "[###...........................]  10% Criando a tabela VENDASPK";
        EXPECT_EQ(err.str(),
                  terminal
                      ? "\r\033[K[..............................]   0% Criando a tabela VENDASPK"
                        "\r\033[K" +
                            bar + "\r\033[K" + notice + "\n\r\033[K" + bar + "\n"
                      : "[  0%] Criando a tabela VENDASPK\n" + notice + "\n");
    }
}

TEST(CliProgress, TerminalLinesFitTheWidthWithoutCuttingACharacter) {
    std::ostringstream err, out;
    StderrProgress progress(err, out, true, 40);
    progress.setMessage("Obtendo Primary Keys da Tabela ação_çãoçãoção");
    const std::string line = err.str().substr(err.str().rfind("\r\033[K") + 4);
    EXPECT_EQ(line, "[" + std::string(30, '.') + "]   0% O");

    EXPECT_EQ(CutToWidth("ação", 2), "aç");
    EXPECT_EQ(CutToWidth("ação", 3), "açã");
    EXPECT_EQ(CutToWidth("ação", 10), "ação");
    EXPECT_EQ(CutToWidth("", 5), "");
}

TEST(CliProgress, SuccessEndsTheBarLineBeforeTheMessage) {
    std::ostringstream err, out;
    StderrProgress progress(err, out, true, 80);
    progress.setProgress(100);
    progress.showSuccess("Atualização efetuada!");
    EXPECT_EQ(err.str().back(), '\n');
    EXPECT_EQ(out.str(), "Atualização efetuada!\n");
    EXPECT_THAT(err.str(), Not(HasSubstr("Atualização")));
}

TEST(CliProgress, NothingIsDrawnAfterTheFinalMessage) {
    for (const bool terminal : {false, true}) {
        std::ostringstream err, out;
        StderrProgress progress(err, out, terminal, 80);
        playRun(progress);
        progress.showSuccess("Atualização efetuada!");
        const std::string shown = err.str();
        // What the run does after its success message.
        progress.setProgress(100);
        progress.setMessage("");
        progress.setTitle("outro");
        progress.finish();
        EXPECT_EQ(err.str(), shown) << "terminal " << terminal;
        EXPECT_EQ(out.str(), "Atualização efetuada!\n");
        if (terminal) { // the bar, whole, was the last thing drawn before the message
            EXPECT_THAT(shown, testing::EndsWith("[" + std::string(30, '#') + "] 100%\n"));
        }
    }
}

// A failure reported mid-run starts on a line of its own, and the run's last
// updates (100 %, an empty message) do not draw the bar again under it.
TEST(CliProgress, AFailureEndsTheBarWhereItStood) {
    std::ostringstream err, out;
    StderrProgress progress(err, out, true, 80);
    qdb::cli::StderrErrorReporter reporter(err, &progress);
    progress.setTitle("Processando Primary Keys do sistema Vendas");
    progress.setProgress(55);
    progress.setMessage("Obtendo Primary Keys da Tabela clientes");
    reporter.ReportError("Não foi possível obter as Primary Keys da tabela clientes");
    progress.setProgress(100);
    progress.setMessage("");
    progress.finish();
    const std::string shown = err.str();
    EXPECT_THAT(shown, HasSubstr("clientes\nNão foi possível obter"));
    EXPECT_THAT(shown, Not(HasSubstr("100%")));
    EXPECT_EQ(shown.substr(shown.size() - 9), "clientes\n"); // nothing after the report
}
