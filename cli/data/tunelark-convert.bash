# Tab completion for tunelark-convert (bash-completion loads it by the command's name):
# the options its --help lists, the analyses, setup files, folders, and at each place
# of the command line the files that fit there: sound files as inputs, MIDI files as
# the output.

# The sound files libsndfile reads, for --any-format.
_tunelark_convert_sound_files='wav|wave|flac|ogg|oga|opus|aif|aiff|aifc|au|snd|caf|w64|rf64|voc|mp3'

_tunelark_convert()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --setup)
            _filedir set
            return
            ;;
        --analysis)
            COMPREPLY=($(compgen -W 'classic refined' -- "$cur"))
            return
            ;;
        --out-dir)
            _filedir -d
            return
            ;;
        -h | --help | --version)
            return
            ;;
    esac
    $split && return

    # What the other words say: the batch form, the reader, and how many files
    # come before the word being completed.
    local i word batch=false any_format=false files=0 options_ended=false
    for ((i = 1; i < ${#words[@]}; i++)); do
        ((i == cword)) && continue
        word=${words[i]}
        if ! $options_ended && [[ $word == -?* ]]; then
            case $word in
                --) options_ended=true ;;
                --out-dir | --out-dir=*) batch=true ;;
                --any-format) any_format=true ;;
            esac
            # The value of an option given as a separate word is not a file.
            [[ $word == @(--setup|--analysis|--out-dir) ]] && ((i++))
        elif ((i < cword)); then
            files=$((files + 1))
        fi
    done

    if ! $options_ended && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        return
    fi

    if $batch || ((files == 0)); then
        if $any_format; then
            _filedir "$_tunelark_convert_sound_files"
        else
            _filedir wav
        fi
    elif ((files == 1)); then
        _filedir 'mid|midi'
    fi
} &&
    complete -F _tunelark_convert tunelark-convert
