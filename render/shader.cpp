#include "shader.h"

#include "text_encoding.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLVersionFunctionsFactory>
#include <QtDebug>

#include <algorithm>

TGLSLShader* glslsimplevert = nullptr;
TGLSLShader* glslsimplefrag = nullptr;
TGLSLProgram* glslsimpleprog = nullptr;

namespace {

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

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

std::string_view without_byte_order_mark(std::string_view bytes)
{
    if (bytes.starts_with(utf8_byte_order_mark))
        bytes.remove_prefix(utf8_byte_order_mark.size());
    return bytes;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace

QOpenGLFunctions_2_1* current_gl_functions()
{
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return nullptr;
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(ctx);
    if (f && !f->initializeOpenGLFunctions())
        return nullptr;
    return f;
}

std::vector<std::string> split_text_lines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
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
    return to_code_page(joined(split_text_lines(without_byte_order_mark(file_bytes))));
}

// ---------------------------------------------------------------------------

TGLSLShader::TGLSLShader() : f_(current_gl_functions()) {}

TGLSLShader::TGLSLShader(const std::string& aname, GLenum atype) : TGLSLShader()
{
    LoadFromFile(aname, atype);
}

void TGLSLShader::LoadFromFile(const std::string& aname, GLenum atype)
{
    QFile file(QString::fromStdString(aname));
    if (!file.exists() || !f_)
        return;
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();

    FFileName = aname;
    FShaderObject = f_->glCreateShader(atype);
    FShaderSource = split_text_lines(
        without_byte_order_mark(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
    FShaderText = to_code_page(joined(FShaderSource));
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
    if (!FCompiled)
        qWarning().noquote() << "shader" << QString::fromStdString(FFileName)
                             << "does not compile:" << QString::fromStdString(Log());
}

std::string TGLSLShader::Log()
{
    std::string result;
    if (!f_ || FShaderObject == 0)
        return result;
    GLint length = 0;
    f_->glGetShaderiv(FShaderObject, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return result;
    result.resize(static_cast<size_t>(length));
    GLsizei written = 0;
    f_->glGetShaderInfoLog(FShaderObject, length, &written, result.data());
    result.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, length)));
    return result;
}

// ---------------------------------------------------------------------------

TGLSLProgram::TGLSLProgram() : f_(current_gl_functions())
{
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
    FShaders.push_back(shader);
    ++FNumShaders;
    shader->Compile();
    if (!f_ || FProgramObject == 0 || shader->handle() == 0)
        return;
    f_->glAttachShader(FProgramObject, shader->handle());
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
    if (!FLinked) {
        QStringList files;
        for (const TShader* s : FShaders)
            files << QString::fromStdString(s->file_name());
        qWarning().noquote() << "shader program" << files.join(" + ")
                             << "does not link:" << QString::fromStdString(Log());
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
    f_->glBindAttribLocation(FProgramObject, index, to_code_page(aname).c_str());
}

GLint TGLSLProgram::GetAttribLocation(std::string_view aname)
{
    if (!f_ || !FLinked)
        return -1;
    Enable();
    return f_->glGetAttribLocation(FProgramObject, to_code_page(aname).c_str());
}

GLint TGLSLProgram::uniform(std::string_view aname)
{
    if (!f_ || !FLinked)
        return -1;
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
    if (const GLint at = uniform(aname); f_)
        f_->glUniformMatrix4fv(at, 1, GL_TRUE, m);
}
