# calc: a tokenizer and a recursive-descent evaluator over generated
# arithmetic text. The scanner reads characters and numbers digit by digit;
# the parser keeps its state (text, position, current token) in globals.
# Arithmetic is modulo the prime 4093.
set P 4093
set OPS {+ - *}

# the text generator: x = x * 171 mod 30269
set seed 1

proc draw {n} {
    global seed
    set seed [expr {($seed * 171) % 30269}]
    return [expr {$seed % $n}]
}

# a random expression: a number, a negation, or two operands joined by an
# operator, with or without parentheses
proc gen {depth} {
    global OPS
    set r [draw 10]
    if {$depth == 0 || $r < 3} { return [expr {[draw 999] + 1}] }
    set d [expr {$depth - 1}]
    if {$r == 3} { return "-[gen $d]" }
    set op [lindex $OPS [draw 3]]
    set left [gen $d]
    set right [gen $d]
    if {$r < 7} { return "($left $op $right)" }
    return "$left$op$right"
}

set src ""
set pos 0
set tok ""
set val 0

# reads the next token: tok is the character of an operator or parenthesis,
# or "n" for a number, whose value is then in val; every text ends in ";",
# so the scanner never runs past its end
proc advance {} {
    global src pos tok val
    set c [string index $src $pos]
    while {$c eq " "} {
        incr pos
        set c [string index $src $pos]
    }
    if {$c >= "0" && $c <= "9"} {
        set v 0
        while {$c >= "0" && $c <= "9"} {
            set v [expr {$v * 10 + $c}]
            incr pos
            set c [string index $src $pos]
        }
        set tok n
        set val $v
    } else {
        set tok $c
        incr pos
    }
}

# expr: term {("+" | "-") term}
proc parse_expr {} {
    global tok P
    set v [parse_term]
    while {$tok eq "+" || $tok eq "-"} {
        set op $tok
        advance
        set w [parse_term]
        if {$op eq "+"} {
            set v [expr {$v + $w}]
            if {$v >= $P} { set v [expr {$v - $P}] }
        } else {
            set v [expr {$v - $w}]
            if {$v < 0} { set v [expr {$v + $P}] }
        }
    }
    return $v
}

# term: factor {"*" factor}
proc parse_term {} {
    global tok P
    set v [parse_factor]
    while {$tok eq "*"} {
        advance
        set v [expr {($v * [parse_factor]) % $P}]
    }
    return $v
}

# factor: number | "-" factor | "(" expr ")"
proc parse_factor {} {
    global tok val P
    if {$tok eq "n"} {
        set v $val
        advance
        return $v
    }
    if {$tok eq "-"} {
        advance
        set v [parse_factor]
        if {$v > 0} { set v [expr {$P - $v}] }
        return $v
    }
    advance
    set v [parse_expr]
    advance
    return $v
}

proc evaluate {text} {
    global src pos
    set src $text
    set pos 0
    advance
    return [parse_expr]
}

proc main {count rounds} {
    set texts {}
    set chars 0
    set i 0
    while {$i < $count} {
        set t [gen 9]
        set chars [expr {$chars + [string length $t]}]
        lappend texts "$t;"
        incr i
    }
    set total 0
    set k 0
    while {$k < $rounds} {
        set i 0
        while {$i < $count} {
            set total [expr {$total + [evaluate [lindex $texts $i]]}]
            if {$total >= 1000000} { set total [expr {$total - 1000000}] }
            incr i
        }
        incr k
    }
    puts "characters = $chars"
    puts "first = [evaluate [lindex $texts 0]]"
    puts "last = [evaluate [lindex $texts end]]"
    puts "total = $total"
}

main 400 128
