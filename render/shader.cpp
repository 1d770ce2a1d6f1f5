/*
 * Turns shader files into linked GLSL programs and sets their uniforms. read_shader_source checks
 * a file and reads its bytes. TGLSLShader then strips a byte order mark, normalises line ends and
 * converts to the code page before handing the text to the driver. TGLSLProgram attaches shaders
 * (compiling each as it goes), links them, and turns driver failures into two-language problem
 * messages. Both classes take the OpenGL functions of whatever context is current when they are
 * built, and do nothing when there was none.
 */
#include "shader.h"

#include "text_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLVersionFunctionsFactory>
#include <QtDebug>

#include <algorithm>

// These pointers start null, and nothing in this file sets or frees them.
TGLSLShader* glslsimplevert = nullptr;
TGLSLShader* glslsimplefrag = nullptr;
TGLSLProgram* glslsimpleprog = nullptr;

namespace {

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// Bytes below 0x80 are plain ASCII and read the same in any single-byte code page.
bool is_ascii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Names and sources reach the driver as single-byte text. Names are nearly
// always ASCII, and the setters run on every draw, so those skip the
// conversion.
std::string to_code_page(std::string_view s)
{
    return is_ascii(s) ? std::string(s) : utf8_to_ansi(s);
}

// Only a UTF-8 mark at the very start is removed; bytes without one are returned unchanged.
std::string_view without_byte_order_mark(std::string_view bytes)
{
    if (bytes.starts_with(utf8_byte_order_mark))
        bytes.remove_prefix(utf8_byte_order_mark.size());
    return bytes;
}

// Every line, the last included, ends in '\n'. So {"a","b"} gives "a\nb\n", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// "<file> <problem>; the view stays empty." in both languages.
shader_problem file_problem(const QString& file, const QString& cn, const QString& en)
{
    return {QString("着色器文件 %1 %2，绘图区保持空白。").arg(file, cn).toStdString(),
            QString("The shader file %1 %2; the drawing view stays empty.").arg(file, en).toStdString()};
}

// The first non-empty line of a driver's log: enough to find the fault.
QString first_line(const std::string& log)
{
    // Blank and whitespace-only lines are skipped. A log with no other text gives "no log", so a
    // message always names something.
    for (const QString& line : QString::fromStdString(log).split('\n'))
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return "no log";
}

} // namespace

shader_source_file read_shader_source(const QString& file)
{
    shader_source_file out;
    const QFileInfo info(file);
    // The checks run from cheapest to costliest, and the first failure returns with bytes left
    // empty, so callers test problem first.
    if (!info.exists()) {
        out.problem = file_problem(file, "不存在", "does not exist");
        return out;
    }
    if (info.size() > max_shader_source_bytes) {
        out.problem = file_problem(file, QString("过大（%1 字节）").arg(info.size()),
                                   QString("is too large to be a shader (%1 bytes)").arg(info.size()));
        return out;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        out.problem = file_problem(file, "无法读取：" + f.errorString(), "cannot be read: " + f.errorString());
        return out;
    }
    // One byte past the limit is asked for. A file that grew after the size check then reads as
    // too large instead of being cut short silently.
    const QByteArray bytes = f.read(std::min(f.size(), max_shader_source_bytes) + 1);
    if (bytes.size() > max_shader_source_bytes) {
        out.problem = file_problem(file, "过大", "is too large to be a shader");
        return out;
    }
    if (bytes.trimmed().isEmpty()) {
        out.problem = file_problem(file, "是空的", "is empty");
        return out;
    }
    // A NUL byte marks the file as binary. Source text with an embedded NUL would also end early
    // for any reader that stops at a terminator.
    if (bytes.contains('\0')) {
        out.problem = file_problem(file, "不是文本文件", "is not a text file");
        return out;
    }
    out.bytes.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return out;
}

QOpenGLFunctions_2_1* current_gl_functions()
{
    // With no current context there is nothing to resolve, and callers treat null as 'no OpenGL'.
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return nullptr;
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(ctx);
    // Resolution fails when the context cannot offer the 2.1 entry points. Returning null here
    // makes every method of the classes below a no-op.
    if (f && !f->initializeOpenGLFunctions())
        return nullptr;
    return f;
}

// "\r\n", a lone '\r' and '\n' each end a line. For example "a\r\nb\rc\n" gives "a", "b", "c". Two
// terminators in a row give an empty line, a trailing terminator adds none, and text after the
// last one is kept.
std::vector<std::string> split_text_lines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // '\r' followed by '\n' is consumed as one break. Otherwise "a\r\nb" would produce a
            // spurious empty line between "a" and "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string shader_source_text(std::string_view file_bytes)
{
    // This is the same chain LoadFromFile applies, so it yields exactly the text the driver would
    // receive.
    return to_code_page(joined(split_text_lines(without_byte_order_mark(file_bytes))));
}

// ---------------------------------------------------------------------------

TGLSLShader::TGLSLShader() : f_(current_gl_functions()) {}

TGLSLShader::TGLSLShader(const std::string& aname, GLenum atype) : TGLSLShader()
{
    // A context must be current here, since the delegated constructor captures its functions.
    LoadFromFile(aname, atype);
}

void TGLSLShader::LoadFromFile(const std::string& aname, GLenum atype)
{
    FFileName = aname;
    shader_source_file file = read_shader_source(QString::fromStdString(aname));
    FProblem = file.problem;
    // A file problem, or the lack of a context, leaves FShaderObject at 0, and Compile and Log
    // then return at once.
    if (!FProblem.empty() || !f_)
        return;

    FShaderObject = f_->glCreateShader(atype);
    FShaderSource = split_text_lines(without_byte_order_mark(file.bytes));
    FShaderText = to_code_page(joined(FShaderSource));
    // The length is passed explicitly, so the driver does not depend on a terminator.
    FShaderLength = static_cast<int>(FShaderText.size());
    const GLchar* source = FShaderText.data();
    const GLint length = FShaderLength;
    f_->glShaderSource(FShaderObject, 1, &source, &length);
}

void TGLSLShader::Compile()
{
    if (!f_ || FShaderObject == 0)
        return;
    f_->glCompileShader(FShaderObject);
    GLint status = GL_FALSE;
    f_->glGetShaderiv(FShaderObject, GL_COMPILE_STATUS, &status);
    FCompiled = status == GL_TRUE;
    if (!FCompiled) {
        const QString file = QString::fromStdString(FFileName);
        const QString log = QString::fromStdString(Log());
        qWarning().noquote() << "shader" << file << "does not compile:" << log;
        // The compile failure replaces FProblem. The message carries only the log's first line,
        // while the full log goes to the warning output.
        FProblem = file_problem(file, "无法编译：" + first_line(log.toStdString()),
                                "does not compile: " + first_line(log.toStdString()));
    }
}

std::string TGLSLShader::Log()
{
    std::string result;
    if (!f_ || FShaderObject == 0)
        return result;
    GLint length = 0;
    f_->glGetShaderiv(FShaderObject, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating NUL, so 0 or 1 means an empty log.
    if (length <= 1)
        return result;
    result.resize(static_cast<size_t>(length));
    GLsizei written = 0;
    f_->glGetShaderInfoLog(FShaderObject, length, &written, result.data());
    // Trimming to the written count drops the NUL and any unused tail.
    result.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, length)));
    return result;
}

// ---------------------------------------------------------------------------

TGLSLProgram::TGLSLProgram() : f_(current_gl_functions())
{
    // Without a context FProgramObject stays 0, and every later call returns early.
    if (f_)
        FProgramObject = f_->glCreateProgram();
}

TGLSLProgram::~TGLSLProgram()
{
    // Needs the context current; the viewport releases the program inside
    // its context.
    if (f_ && FProgramObject != 0 && QOpenGLContext::currentContext())
        f_->glDeleteProgram(FProgramObject);
}

void TGLSLProgram::Attach(TShader* shader)
{
    if (!shader)
        return;
    // The shader is recorded even when it has no object, so Link's failure message still names its
    // file.
    FShaders.push_back(shader);
    ++FNumShaders;
    shader->Compile();
    if (!f_ || FProgramObject == 0 || shader->handle() == 0)
        return;
    f_->glAttachShader(FProgramObject, shader->handle());
    // Deleting an attached shader only marks it. The driver frees it once it is detached or the
    // program is deleted, so the program ends up owning it.
    f_->glDeleteShader(shader->handle());
}

void TGLSLProgram::Detach(TShader* shader)
{
    if (!f_ || !shader || FProgramObject == 0 || shader->handle() == 0)
        return;
    f_->glDetachShader(FProgramObject, shader->handle());
}

void TGLSLProgram::Link()
{
    if (!f_ || FProgramObject == 0)
        return;
    f_->glLinkProgram(FProgramObject);
    GLint status = GL_FALSE;
    f_->glGetProgramiv(FProgramObject, GL_LINK_STATUS, &status);
    FLinked = status == GL_TRUE;
    // A successful link clears any problem left by an earlier failed link.
    FProblem = {};
    if (!FLinked) {
        QStringList files;
        for (const TShader* s : FShaders)
            files << QString::fromStdString(s->file_name());
        const std::string log = Log();
        qWarning().noquote() << "shader program" << files.join(" + ")
                             << "does not link:" << QString::fromStdString(log);
        // The message names every attached file, joined with " + ", because a link error can come
        // from either stage.
        FProblem = {QString("着色器文件 %1 无法链接：%2，绘图区保持空白。")
                        .arg(files.join(" + "), first_line(log))
                        .toStdString(),
                    QString("The shader files %1 do not link (%2); the drawing view stays empty.")
                        .arg(files.join(" + "), first_line(log))
                        .toStdString()};
    }
}

void TGLSLProgram::Enable()
{
    // Using a program that did not link is an error that changes nothing.
    if (f_ && FLinked)
        f_->glUseProgram(FProgramObject);
}

void TGLSLProgram::Disable()
{
    if (f_)
        f_->glUseProgram(0);
}

std::string TGLSLProgram::Log()
{
    std::string result;
    if (!f_ || FProgramObject == 0)
        return result;
    GLint length = 0;
    f_->glGetProgramiv(FProgramObject, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return result;
    result.resize(static_cast<size_t>(length));
    GLsizei written = 0;
    f_->glGetProgramInfoLog(FProgramObject, length, &written, result.data());
    result.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, length)));
    return result;
}

void TGLSLProgram::AttribLocation(std::string_view aname, GLuint index)
{
    if (!f_ || FProgramObject == 0)
        return;
    Enable();
    // A binding takes effect only at the next Link, so call this before linking.
    f_->glBindAttribLocation(FProgramObject, index, to_code_page(aname).c_str());
}

GLint TGLSLProgram::GetAttribLocation(std::string_view aname)
{
    // Locations are defined only after a successful link; -1 otherwise.
    if (!f_ || !FLinked)
        return -1;
    Enable();
    return f_->glGetAttribLocation(FProgramObject, to_code_page(aname).c_str());
}

GLint TGLSLProgram::uniform(std::string_view aname)
{
    if (!f_ || !FLinked)
        return -1;
    // As a side effect this makes the program current. The glUniform calls in the setters act on
    // the current program, so they land on this one.
    Enable();
    return f_->glGetUniformLocation(FProgramObject, to_code_page(aname).c_str());
}

// Location -1 is ignored by the driver, so a name the program lacks (or an
// unlinked program) sets nothing.
void TGLSLProgram::SetI(std::string_view aname, GLint v)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform1i(at, v);
}

void TGLSLProgram::SetF(std::string_view aname, GLfloat v)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform1f(at, v);
}

void TGLSLProgram::Set2I(std::string_view aname, GLint v0, GLint v1)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform2i(at, v0, v1);
}

void TGLSLProgram::Set2F(std::string_view aname, GLfloat v0, GLfloat v1)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform2f(at, v0, v1);
}

void TGLSLProgram::Set3I(std::string_view aname, GLint v0, GLint v1, GLint v2)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform3i(at, v0, v1, v2);
}

void TGLSLProgram::Set3F(std::string_view aname, GLfloat v0, GLfloat v1, GLfloat v2)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform3f(at, v0, v1, v2);
}

void TGLSLProgram::Set4I(std::string_view aname, GLint v0, GLint v1, GLint v2, GLint v3)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform4i(at, v0, v1, v2, v3);
}

void TGLSLProgram::Set4F(std::string_view aname, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform4f(at, v0, v1, v2, v3);
}

void TGLSLProgram::Set3Iv(std::string_view aname, const GLint* v)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform3iv(at, 1, v);
}

void TGLSLProgram::Set3Fv(std::string_view aname, const GLfloat* v)
{
    if (const GLint at = uniform(aname); f_)
        f_->glUniform3fv(at, 1, v);
}

void TGLSLProgram::SetMatrix(std::string_view aname, const GLfloat* m)
{
    // GL_TRUE transposes on upload, so m is read row by row.
    if (const GLint at = uniform(aname); f_)
        f_->glUniformMatrix4fv(at, 1, GL_TRUE, m);
}
