// The run's fixed console texts as a user sees them, written out here once
// for the in-process and the end-to-end tests.
#pragma once

namespace inkweave::test {

inline const std::string kExpectedBanner = "Inkweave (версия " INKWEAVE_VERSION ")\n";

inline constexpr char kExpectedUsage[] =
    "переносит примечания fb2-файла в текст книги\n"
    "\n"
    "Использование:\n"
    "Inkweave <Путь к fb2-файлам> [/O<Выходной путь>] [/F] [/R] [/Z] [/E] [/D] [/<n>]\n"
    "Параметры:\n"
    "/F - файлы создаются с именем по виду\n"
    "Первая буква фамилии автора\\Автор\\Автор-(Серия)Наименование.UnNotes.fb2\n"
    "/R - обрабатываются поддиректории\n"
    "/Z - архивировать результирующий файл в zip\n"
    "/<n> - где n 1,2 или 3 - режим вида примечаний\n"
    "\t1 - [сноска] [примечание] - режим по умолчанию\n"
    "\t2 - [текст сноски, примечание]\n"
    "\t3 - [примечание]\n"
    "/E - примечания создаются в курсиве\n"
    "/D - удаление внедренных в тело примечаний (приведение файла к исходному виду)\n";

// The key wait when the standard input is not a terminal.
inline constexpr char kExpectedKeyWait[] =
    "\n"
    "Нажмите любую клавишу\n"
    "Exception: GetNumberOfConsoleInputEvents failed Inappropriate ioctl for device\n";

}  // namespace inkweave::test
