# Tab completion for tunelark, the window program: it takes no files, only these options.
_tunelark()
{
    local cur prev words cword
    _init_completion || return
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
} &&
    complete -F _tunelark tunelark
