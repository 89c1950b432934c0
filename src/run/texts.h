// Every text that the run itself writes on the console, as it is shown: the
// banner, the usage, the key prompt, and the lines of a run that cannot go
// on. The parts that come from elsewhere (paths, system messages) are put in
// where they are written.
#pragma once

namespace inkweave::texts {

// The version comes from the build (the project's version in CMakeLists.txt).
inline constexpr char kBanner[] = "Inkweave (версия " INKWEAVE_VERSION ")";

inline constexpr const char* kUsage[] = {
    "переносит примечания fb2-файла в текст книги",
    "",
    "Использование:",
    "Inkweave <Путь к fb2-файлам> [/O<Выходной путь>] [/F] [/R] [/Z] [/E] [/D] [/<n>]",
    "Параметры:",
    "/F - файлы создаются с именем по виду",
    "Первая буква фамилии автора\\Автор\\Автор-(Серия)Наименование.UnNotes.fb2",
    "/R - обрабатываются поддиректории",
    "/Z - архивировать результирующий файл в zip",
    "/<n> - где n 1,2 или 3 - режим вида примечаний",
    "\t1 - [сноска] [примечание] - режим по умолчанию",
    "\t2 - [текст сноски, примечание]",
    "\t3 - [примечание]",
    "/E - примечания создаются в курсиве",
    "/D - удаление внедренных в тело примечаний (приведение файла к исходному виду)",
};

// The key wait: its prompt, and the line that says why it did not wait.
inline constexpr char kKeyPrompt[] = "Нажмите любую клавишу";
inline constexpr char kKeyWaitFailed[] = "Exception: ";
inline constexpr char kNoTerminal[] = "GetNumberOfConsoleInputEvents failed ";  // then the system's text
inline constexpr char kKeyNotRead[] = "ReadConsoleInput failed ";               // then the system's text

// "Не могу создать <folder>": the run's own work folder cannot be made.
inline constexpr char kCannotMakeRunFolder[] = "Не могу создать ";
// "Путь к выходным файлам "<folder>" не найден!": /O names no folder.
inline constexpr char kNoOutputFolderBefore[] = "Путь к выходным файлам \"";
inline constexpr char kNoOutputFolderAfter[] = "\" не найден!";

}  // namespace inkweave::texts
