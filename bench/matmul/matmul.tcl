# matmul: repeated products of square matrices stored as lists of rows
# (lists of lists), with the classic three nested loops. Entries are small
# whole numbers and each product is brought back below 10 with a remainder.
# Rows and columns are numbered from 1, as the Kel version's table keys: the
# lists have an unused item 0.

# x = x * 171 mod 30269
set seed 1

proc draw {n} {
    global seed
    set seed [expr {($seed * 171) % 30269}]
    return [expr {$seed % $n}]
}

proc random_matrix {n} {
    set m [list {}]
    set i 1
    while {$i <= $n} {
        set row [list 0]
        set j 1
        while {$j <= $n} {
            lappend row [draw 10]
            incr j
        }
        lappend m $row
        incr i
    }
    return $m
}

proc multiply {a b n} {
    set c [list {}]
    set i 1
    while {$i <= $n} {
        set ai [lindex $a $i]
        set ci [list 0]
        set j 1
        while {$j <= $n} {
            set s 0
            set k 1
            while {$k <= $n} {
                set s [expr {$s + [lindex $ai $k] * [lindex $b $k $j]}]
                incr k
            }
            lappend ci $s
            incr j
        }
        lappend c $ci
        incr i
    }
    return $c
}

# every entry replaced by its remainder modulo 10 (in the caller's variable);
# returns the sum of the entries before the reduction, kept below 1000000
proc reduce {matrix n} {
    upvar 1 $matrix m
    set sum 0
    set i 1
    while {$i <= $n} {
        set j 1
        while {$j <= $n} {
            set x [lindex $m $i $j]
            set sum [expr {$sum + $x}]
            if {$sum >= 1000000} { set sum [expr {$sum - 1000000}] }
            lset m $i $j [expr {$x % 10}]
            incr j
        }
        incr i
    }
    return $sum
}

proc main {n rounds} {
    set a [random_matrix $n]
    set b [random_matrix $n]
    set k 1
    while {$k <= $rounds} {
        set a [multiply $a $b $n]
        set sum [reduce a $n]
        puts "product $k: sum = $sum, corner = [lindex $a 1 1] [lindex $a $n $n]"
        incr k
    }
    set trace 0
    set i 1
    while {$i <= $n} {
        set trace [expr {$trace + [lindex $a $i $i]}]
        incr i
    }
    puts "trace = $trace"
}

main 100 14
